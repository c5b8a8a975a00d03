// ORVSerialQueue: a labelled queue that runs its tasks one at a time, in the
// order queued, on one worker thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVSerialQueue {
 public:
  explicit ORVSerialQueue(std::string label);
  // Runs every task still queued, then stops the worker. Destroyed by one of
  // its own tasks (the last owner let go there), it returns at once and the
  // worker runs the rest on its own before it ends.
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
  bool isCurrent() const { return std::this_thread::get_id() == workerId_; }

 private:
  // The tasks and their lock, shared with the worker, which may outlive the queue.
  struct State;

  const std::string label_;
  std::shared_ptr<State> state_;
  std::thread worker_;
  std::thread::id workerId_;
};
