// ORVQtMainQueue: the main queue of the Qt backend, on the event loop of the
// QCoreApplication's thread.
//
// One queue serves the process. Its tasks run in the order queued, a batch at
// a time, from one queued call to the application object that is posted only
// when a task arrives at an empty queue. The main thread is the thread of the
// QCoreApplication (the GUI thread); while no application exists no thread is
// main, and tasks queued meanwhile run once one exists and runs its loop.
#pragma once

#include <deque>
#include <functional>

#include "orvane/ORVMainQueue.h"
#include "util/ORVMutex.h"

class ORVQtMainQueue : public ORVMainQueue {
 public:
  // The queue of the process, made on first use (any thread) and never destroyed.
  static ORVQtMainQueue& shared();

  bool isMainThread() override;
  void async(std::function<void()> task) override;

  // Runs `task` at once on the main thread, else queues it.
  void runOnMain(std::function<void()> task);

  // Posts the wake-up again when tasks wait: a new application's loop must
  // find the tasks queued before it existed. Called as each one is made.
  void applicationStarted();

 private:
  ORVQtMainQueue();
  ~ORVQtMainQueue() override;
  // Posts runQueued() to the application's loop; false without an application.
  static bool postWake();
  void runQueued();

  orv::Mutex mutex_;
  std::deque<std::function<void()>> tasks_ ORV_GUARDED_BY(mutex_);
  // Main thread only: a batch is running, and a wake-up came during it from
  // a loop that a task runs (a dialog's, a nested QEventLoop's).
  bool running_ = false;
  bool wokenWhileRunning_ = false;
};
