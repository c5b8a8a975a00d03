// The in-memory HTTP client: scripted answers, delivered in order on one
// worker thread of its own.
#include "orvane/testing/ORVMemoryHttpClient.h"

#include <deque>
#include <map>
#include <optional>
#include <thread>

#include "util/ORVMutex.h"
#include "util/ORVUrl.h"

namespace {

// Answers HTTP requests from scripted responses, without a network. send() picks the answer at
// once under the mutex, then queues it for the worker or parks it until it is released. The worker
// runs completions and tasks one at a time in queue order, with the mutex released. The client and
// the worker share ownership of the state, so it outlives a client destroyed from its own
// completion. An item counts as outstanding from the moment it is handed over until its run has
// ended, held time included, and waitUntilIdle() watches that count.
constexpr const char kShutDown[] = "the HTTP client was shut down";
constexpr const char kNoAnswer[] = "no answer scripted";
constexpr const char kUnsafeHeader[] = "a header field holds CR, LF or NUL";

// Whether a header name or value could end its line early: such a request is never sent.
bool hasUnsafeHeader(const ORVHttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (orv::holdsLineBreakOrNul(name) || orv::holdsLineBreakOrNul(value)) return true;
  }
  return false;
}

// The URL's path as written (still percent-encoded), or "" when it does not parse.
std::string pathOf(const std::string& url) {
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  return parsed ? parsed->path : std::string();
}

// One item for the worker: a completion with its answer, or a task.
struct Delivery {
  ORVHttpCompletion completion;
  ORVHttpResponse response;
  std::function<void()> task;
};

}  // namespace

struct ORVMemoryHttpClient::State : std::enable_shared_from_this<State> {
  // Hands `delivery` to the worker, starting it on first use. Lock held.
  void queueLocked(Delivery delivery) ORV_REQUIRES(mutex) {
    queue.push_back(std::move(delivery));
    if (!started) {
      started = true;
      // The captured pointer keeps the state alive until run() returns, even when the client is
      // gone. run() first takes the mutex that the caller still holds, so `thread` is assigned
      // before the worker gets any further.
      thread = std::thread([self = shared_from_this()] { self->run(); });
    }
    work.notifyOne();
  }

  void run() {
    orv::MutexLock lock(&mutex);
    for (;;) {
      while (queue.empty() && !stopping) work.wait(mutex);
      // An empty queue gets past the wait only when stopping, so items queued before the shutdown
      // are still delivered.
      if (queue.empty()) break;
      Delivery delivery = std::move(queue.front());
      queue.pop_front();
      // Callbacks run without the lock, so they may call the client again, or destroy it, without
      // a deadlock.
      lock.unlock();
      try {
        if (delivery.task) {
          delivery.task();
        } else if (delivery.completion) {
          delivery.completion(std::move(delivery.response));
        }
      } catch (...) {
        // A throwing completion must not stop the answers of every other request.
      }
      // Destroys the callback and its captures while the mutex is free and before the item counts
      // as ended. A capture's destructor may thus use the client, and once waitUntilIdle() returns
      // true the worker keeps none of them alive.
      delivery = Delivery{};
      lock.lock();
      --outstanding;
      idle.notifyAll();
    }
  }

  mutable orv::Mutex mutex;
  orv::CondVar work;
  mutable orv::CondVar idle;
  std::vector<ORVHttpRequest> requests ORV_GUARDED_BY(mutex);
  // Each of these serves one request, oldest first, while an entry in pathAnswers serves any
  // number.
  std::deque<ORVHttpResponse> queuedAnswers ORV_GUARDED_BY(mutex);
  std::map<std::string, ORVHttpResponse> pathAnswers ORV_GUARDED_BY(mutex);
  bool hold ORV_GUARDED_BY(mutex) = false;
  std::deque<Delivery> held ORV_GUARDED_BY(mutex);
  std::deque<Delivery> queue ORV_GUARDED_BY(mutex);
  size_t outstanding ORV_GUARDED_BY(mutex) = 0;  // handed over, not yet ended
  bool stopping ORV_GUARDED_BY(mutex) = false;
  bool started ORV_GUARDED_BY(mutex) = false;
  std::thread thread;  // set once, under mutex
};

ORVMemoryHttpClient::ORVMemoryHttpClient() : state_(std::make_shared<State>()) {}

// Held requests end with the shut-down error in place of the answer they drew. Joining then waits
// for the worker to empty the queue, so pending completions have run when the destructor returns,
// unless it runs on the worker itself.
ORVMemoryHttpClient::~ORVMemoryHttpClient() {
  bool join;
  {
    orv::MutexLock lock(&state_->mutex);
    state_->stopping = true;
    while (!state_->held.empty()) {
      Delivery delivery = std::move(state_->held.front());
      state_->held.pop_front();
      delivery.response = noResponse(kShutDown);
      state_->queueLocked(std::move(delivery));
    }
    // A worker asleep on an empty queue has to see `stopping`, or the join below would never end.
    state_->work.notifyOne();
    join = state_->started;
  }
  // No worker means that nothing was ever queued, so nothing is left to deliver.
  if (!join) return;
  if (state_->thread.get_id() == std::this_thread::get_id()) {
    // Destroyed from one of its own completions: the worker holds the state
    // and delivers what is left once this completion returns.
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

// Marks the response as received even when an error comes with it, as in status 500 with "broken".
// noResponse() leaves that mark at its default.
ORVHttpResponse ORVMemoryHttpClient::answer(long status, std::optional<std::string> body,
                                            ORVHttpHeaders headers, std::optional<std::string> error) {
  ORVHttpResponse response;
  response.hasResponse = true;
  response.status = status;
  response.headers = std::move(headers);
  response.body = std::move(body);
  response.error = std::move(error);
  return response;
}

ORVHttpResponse ORVMemoryHttpClient::noResponse(std::optional<std::string> error) {
  ORVHttpResponse response;
  response.error = std::move(error);
  return response;
}

void ORVMemoryHttpClient::send(ORVHttpRequest request, ORVHttpCompletion completion) {
  std::string path = pathOf(request.url);
  orv::MutexLock lock(&state_->mutex);
  Delivery delivery;
  delivery.completion = std::move(completion);
  if (hasUnsafeHeader(request.headers)) {
    // Ended as the real client ends it: not sent, so neither recorded nor held.
    delivery.response = noResponse(kUnsafeHeader);
    ++state_->outstanding;
    state_->queueLocked(std::move(delivery));
    // Leaves before an answer is chosen, so a refused request uses up no queued answer.
    return;
  }
  // An answer set for the path wins over the queue and is copied, so it stays for later requests.
  // A queued answer is moved out and gone. The choice is final here: changing the script later
  // does not alter a request already held.
  if (auto it = state_->pathAnswers.find(path); it != state_->pathAnswers.end()) {
    delivery.response = it->second;
  } else if (!state_->queuedAnswers.empty()) {
    delivery.response = std::move(state_->queuedAnswers.front());
    state_->queuedAnswers.pop_front();
  } else {
    delivery.response = noResponse(kNoAnswer);
  }
  state_->requests.push_back(std::move(request));
  ++state_->outstanding;
  // Once stopping, the destructor has already emptied `held` and nobody would release a new entry,
  // so the answer goes straight to the queue.
  if (state_->hold && !state_->stopping) {
    state_->held.push_back(std::move(delivery));
  } else {
    state_->queueLocked(std::move(delivery));
  }
}

// Holding does not apply to tasks, so a task can run before answers that were sent earlier but are
// held.
void ORVMemoryHttpClient::runOnCompletionThread(std::function<void()> task) {
  orv::MutexLock lock(&state_->mutex);
  Delivery delivery;
  delivery.task = std::move(task);
  ++state_->outstanding;
  state_->queueLocked(std::move(delivery));
}

void ORVMemoryHttpClient::enqueueAnswer(ORVHttpResponse response) {
  orv::MutexLock lock(&state_->mutex);
  state_->queuedAnswers.push_back(std::move(response));
}

void ORVMemoryHttpClient::setAnswerForPath(const std::string& path, ORVHttpResponse response) {
  orv::MutexLock lock(&state_->mutex);
  state_->pathAnswers[path] = std::move(response);
}

void ORVMemoryHttpClient::clearAnswers() {
  orv::MutexLock lock(&state_->mutex);
  state_->queuedAnswers.clear();
  state_->pathAnswers.clear();
}

// Affects later requests only: turning the hold off releases nothing that is already held.
void ORVMemoryHttpClient::setHoldAnswers(bool hold) {
  orv::MutexLock lock(&state_->mutex);
  state_->hold = hold;
}

size_t ORVMemoryHttpClient::heldCount() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->held.size();
}

// The index counts the requests still held, oldest first, so it shifts with each release: after
// releaseHeld(0), the former index 1 is 0.
bool ORVMemoryHttpClient::releaseHeld(size_t index) {
  orv::MutexLock lock(&state_->mutex);
  if (index >= state_->held.size()) return false;
  auto it = state_->held.begin() + static_cast<std::ptrdiff_t>(index);
  Delivery delivery = std::move(*it);
  state_->held.erase(it);
  // Not counted again, since send() already raised `outstanding` for it.
  state_->queueLocked(std::move(delivery));
  return true;
}

void ORVMemoryHttpClient::releaseAllHeld() {
  orv::MutexLock lock(&state_->mutex);
  while (!state_->held.empty()) {
    Delivery delivery = std::move(state_->held.front());
    state_->held.pop_front();
    state_->queueLocked(std::move(delivery));
  }
}

std::vector<ORVHttpRequest> ORVMemoryHttpClient::requests() const {
  orv::MutexLock lock(&state_->mutex);
  return state_->requests;
}

// Waits towards one fixed deadline, so wake-ups for other items do not extend the timeout. Held
// answers keep the count above 0, so this gives false unless they are released in time. Called
// from a completion it would wait for its own item and run out the timeout.
bool ORVMemoryHttpClient::waitUntilIdle(std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  orv::MutexLock lock(&state_->mutex);
  while (state_->outstanding != 0) {
    if (!state_->idle.waitUntil(state_->mutex, deadline)) break;
  }
  return state_->outstanding == 0;
}
