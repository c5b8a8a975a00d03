// ORVThreadKinds: tells which of the engine's threads a callback runs on,
// "main" (the thread that runs the platform's main queue), "completion" (the
// HTTP client's completion thread) or "other", as the `orvane` commands
// report it with every event.
#pragma once

#include <thread>

#include "orvane/ORVHttpClient.h"
#include "util/ORVMutex.h"

class ORVThreadKinds {
 public:
  // The calling thread becomes the main thread.
  ORVThreadKinds();

  // Learns the completion thread of `client` by running a task there; waits
  // for it at most a few seconds. Answers false when it did not run.
  bool learnCompletionThread(ORVHttpClient& client);

  // "main", "completion" or "other" for the calling thread. Any thread.
  const char* current() const;

 private:
  mutable orv::Mutex mutex_;
  std::thread::id main_ ORV_GUARDED_BY(mutex_);
  std::thread::id completion_ ORV_GUARDED_BY(mutex_);
};
