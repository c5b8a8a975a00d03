// ORVMainLoop: the main thread of an `orvane` command. It runs what the
// platform queued for the main thread (the toolkit's event loop for the
// desktop views, the in-memory main queue otherwise) and sleeps in between
// until more work comes, another thread wakes it, or a time-out passes. Every
// operation but wake() is made on the main thread.
#pragma once

#include <chrono>
#include <functional>

#include "util/ORVMutex.h"

class ORVMemoryMainQueue;
class ORVToolkitLoop;

class ORVMainLoop {
 public:
  // Drains the in-memory main queue `memoryQueue`.
  explicit ORVMainLoop(ORVMemoryMainQueue* memoryQueue);
  // Runs the event loop of a toolkit (GTK's, Qt's), which outlives this loop.
  explicit ORVMainLoop(ORVToolkitLoop& toolkit);

  // Ends the current wait of pumpOnce() early. Any thread.
  void wake();

  // Runs the work waiting now, then waits up to `maxWait` for more and runs
  // that too; `afterPump` runs after each round.
  void pumpOnce(std::chrono::milliseconds maxWait);
  // Pumps until `done` answers true (asked before the first round and after
  // each) or `timeout` has passed; answers the last answer of `done`.
  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  // Pumps for `duration`.
  void runFor(std::chrono::milliseconds duration);

  // Runs on the main thread after each round of work.
  void setAfterPump(std::function<void()> afterPump) { afterPump_ = std::move(afterPump); }

 private:
  void runWaitingWork();

  ORVMemoryMainQueue* const memoryQueue_;  // or else toolkit_
  ORVToolkitLoop* const toolkit_;
  std::function<void()> afterPump_;  // main thread only
  orv::Mutex mutex_;
  orv::CondVar woken_;
  bool wakeRequested_ ORV_GUARDED_BY(mutex_) = false;
};
