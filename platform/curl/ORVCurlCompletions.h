// What the completion thread runs: each completion once with its response, or
// a task. Each completion is handed to a completion thread of its own, which
// calls it once: the callers' code never holds up the network.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <string>

#include "orvane/ORVHttpClient.h"

namespace orvcurl {

// A response that is a transport error saying `description`.
ORVHttpResponse transportError(std::string description);

// Calls `completion` (once: it is emptied first) with `response`; what it
// throws is caught. A caller's code must not stop the transport for every
// other request.
void complete(ORVHttpCompletion& completion, ORVHttpResponse response);

// Runs `task` when it is set; what it throws is caught.
void runTask(std::function<void()>& task);

// One thing for the completion thread to do: a completion with its response,
// or a task. Kept by value in buffers that go back and forth between the
// threads, so handing one over allocates nothing of its own.
struct CompletionItem {
  ORVHttpCompletion callback;
  ORVHttpResponse response;
  std::function<void()> task;
  // What the host's thread made for the request, freed on the completion
  // thread after the completion: freeing memory of another thread's heap on
  // the transport thread would keep it waiting on the allocator's lock.
  ORVHttpRequest request;
  std::shared_ptr<curl_slist> headerLines;

  void run() {
    if (callback) {
      complete(callback, std::move(response));
    } else {
      runTask(task);
    }
  }
};

}  // namespace orvcurl
