// The main thread's loop of an `orvane` command.
#include "tools/orvane/ORVMainLoop.h"

#include "orvane/testing/ORVMemoryViews.h"
#include "tools/orvane/ORVToolkit.h"

ORVMainLoop::ORVMainLoop(ORVMemoryMainQueue* memoryQueue) : memoryQueue_(memoryQueue), toolkit_(nullptr) {}

ORVMainLoop::ORVMainLoop(ORVToolkitLoop& toolkit) : memoryQueue_(nullptr), toolkit_(&toolkit) {}

// The flag keeps a wake that comes before the wait has begun. The toolkit is woken as well,
// because it sleeps in its own event loop and not on woken_.
void ORVMainLoop::wake() {
  {
    orv::MutexLock lock(&mutex_);
    wakeRequested_ = true;
  }
  woken_.notifyAll();
  if (toolkit_) toolkit_->wake();
}

void ORVMainLoop::runWaitingWork() {
  if (memoryQueue_) {
    memoryQueue_->drain();
  } else {
    toolkit_->runReady();
  }
  if (afterPump_) afterPump_();
}

void ORVMainLoop::pumpOnce(std::chrono::milliseconds maxWait) {
  runWaitingWork();
  if (memoryQueue_) {
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    orv::MutexLock lock(&mutex_);
    // Checked again after each wake-up, as a condition variable may return without cause; the
    // fixed deadline keeps such returns from lengthening the wait.
    while (!wakeRequested_ && memoryQueue_->pendingCount() == 0) {
      if (!woken_.waitUntil(mutex_, deadline)) break;
    }
    wakeRequested_ = false;
  } else {
    bool wakeRequested;
    {
      orv::MutexLock lock(&mutex_);
      wakeRequested = wakeRequested_;
      wakeRequested_ = false;
    }
    // A wake already noted skips the wait; a later one reaches the toolkit through its own wake().
    if (!wakeRequested) toolkit_->waitAndRun(maxWait);
  }
  runWaitingWork();
}

bool ORVMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return done();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Waits at most 10 ms a round, so `done` is asked again even if nobody calls wake(). With
    // under 1 ms left the cast gives 0.
    pumpOnce(std::min(left, std::chrono::milliseconds(10)));
  }
  return true;
}

void ORVMainLoop::runFor(std::chrono::milliseconds duration) {
  auto deadline = std::chrono::steady_clock::now() + duration;
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    pumpOnce(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now),
                      std::chrono::milliseconds(10)));
  }
  // A last round, so even a zero duration runs the waiting work once.
  runWaitingWork();
}
