// The main thread's loop of an `orvane` command.
#include "tools/orvane/ORVMainLoop.h"

#include <glib.h>

#include "orvane/testing/ORVMemoryViews.h"

namespace {
// A page that keeps GLib busy must not keep one round from ending.
constexpr int kMaxIterationsPerRound = 200;
}  // namespace

ORVMainLoop::ORVMainLoop(ORVMemoryMainQueue* memoryQueue) : memoryQueue_(memoryQueue) {}

void ORVMainLoop::wake() {
  {
    orv::MutexLock lock(&mutex_);
    // Set under the mutex and before the notification, so a waiter either sees the flag when it
    // checks or is already waiting when notified.
    wakeRequested_ = true;
  }
  woken_.notifyAll();
  // In GLib mode the main thread blocks in GLib's poll, which woken_ cannot end. If it isn't
  // polling yet, GLib makes its next iteration return without blocking, so a wake-up just before
  // the wait still counts.
  if (!memoryQueue_) g_main_context_wakeup(nullptr);
}

void ORVMainLoop::runWaitingWork() {
  if (memoryQueue_) {
    memoryQueue_->drain();
  } else {
    for (int i = 0; i < kMaxIterationsPerRound && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
  if (afterPump_) afterPump_();
}

void ORVMainLoop::pumpOnce(std::chrono::milliseconds maxWait) {
  runWaitingWork();
  if (memoryQueue_) {
    // A fixed deadline keeps repeated wake-ups of the condition variable from extending the wait.
    const auto deadline = std::chrono::steady_clock::now() + maxWait;
    orv::MutexLock lock(&mutex_);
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
    if (!wakeRequested) {
      // Blocks in GLib's poll until a source is ready, a wake-up, or the time-out.
      GSource* timeout = g_timeout_source_new(static_cast<guint>(maxWait.count()));
      g_source_set_callback(
          timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
      g_source_attach(timeout, nullptr);
      g_main_context_iteration(nullptr, TRUE);
      // Another source may have ended the iteration first, leaving the time-out attached;
      // destroying it keeps it from firing in a later round. The unref then releases the reference
      // from its creation.
      g_source_destroy(timeout);
      g_source_unref(timeout);
    }
  }
  runWaitingWork();
}

bool ORVMainLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    // The last round may have met the condition just as time ran out, so it is asked once more.
    if (now >= deadline) return done();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // Waits are capped at 10 ms, so `done` is asked again regularly even if nothing wakes the
    // loop.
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
  runWaitingWork();
}
