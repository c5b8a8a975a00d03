// The completion thread and the hand-over to it: items go over in batches
// that swap buffers with the thread, so that a burst allocates none.
#include "platform/curl/ORVCurlCompletions.h"

#include <vector>

#include "platform/curl/ORVCurlTransport.h"

namespace orvcurl {

ORVHttpResponse transportError(std::string description) {
  ORVHttpResponse response;
  response.error = std::move(description);
  return response;
}

// A caller's code must not stop the transport for every other request.
void complete(ORVHttpCompletion& completion, ORVHttpResponse response) {
  if (!completion) return;
  ORVHttpCompletion callback = std::move(completion);
  completion = nullptr;
  try {
    callback(std::move(response));
  } catch (...) {
  }
}

void runTask(std::function<void()>& task) {
  if (!task) return;
  try {
    task();
  } catch (...) {
  }
}

}  // namespace orvcurl

using orvcurl::CompletionItem;
using orvcurl::keepSmall;

void ORVCurlHttpClient::Transport::runCompletions() {
  std::vector<CompletionItem> batch;
  orv::MutexLock lock(&completionMutex);
  for (;;) {
    while (!transportDone && completions.empty()) completionReady.wait(completionMutex);
    if (completions.empty()) {  // the transport has ended and everything ran
      completionsClosed = true;
      break;
    }
    batch.swap(completions);
    lock.unlock();
    for (CompletionItem& item : batch) item.run();
    batch.clear();  // what the tasks held goes before the next wait
    keepSmall(batch);
    lock.lock();
  }
}

void ORVCurlHttpClient::Transport::hand(std::function<void()> task, bool notify) {
  CompletionItem item;
  item.task = std::move(task);
  handItem(std::move(item), notify);
}

void ORVCurlHttpClient::Transport::handItem(CompletionItem item, bool notify) {
  {
    orv::MutexLock lock(&completionMutex);
    if (!completionsClosed) {
      completions.push_back(std::move(item));
      item = CompletionItem{};
    }
  }
  if (item.callback || item.task) {
    item.run();  // the completion thread is gone: here is the one place left
  } else if (notify) {
    completionReady.notifyOne();
  }
}

void ORVCurlHttpClient::Transport::deliver(ORVHttpCompletion& completion, ORVHttpResponse response,
                                           bool notify) {
  if (!completion) return;
  CompletionItem item;
  item.callback = std::move(completion);
  completion = nullptr;
  item.response = std::move(response);
  handItem(std::move(item), notify);
}

void ORVCurlHttpClient::Transport::handAll(std::vector<CompletionItem>& items) {
  if (items.empty()) return;
  bool handed = false;
  {
    orv::MutexLock lock(&completionMutex);
    if (!completionsClosed) {
      if (completions.empty()) {
        completions.swap(items);
      } else {
        for (CompletionItem& item : items) completions.push_back(std::move(item));
      }
      handed = true;
    }
  }
  if (handed) {
    completionReady.notifyOne();
  } else {
    for (CompletionItem& item : items)
      item.run();  // the completion thread is gone: here is the one place left
  }
  items.clear();
  keepSmall(items);
}
