// ORVSerialQueue: a labelled queue that runs its tasks one at a time, in the
// order queued, on one worker thread of its own.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVSerialQueue {
 public:
  explicit ORVSerialQueue(std::string label);
  // Runs every task still queued, then stops the worker.
  ~ORVSerialQueue();
  ORVSerialQueue(const ORVSerialQueue&) = delete;
  ORVSerialQueue& operator=(const ORVSerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues `task` and returns at once. Callable from any thread.
  void async(std::function<void()> task);

  // Blocks until every task queued before this call has run. Must not be
  // called from a task of this queue.
  void waitUntilIdle();

  // True on this queue's worker thread.
  bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

 private:
  void run();

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;  // guarded by mutex_
  bool running_ = false;                     // a task is running; guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_
  std::thread worker_;
};
