// ORVMemoryMainQueue: the in-memory main queue, whose tasks run when a test drains it.
#include <mutex>

#include "orvane/testing/ORVMemoryViews.h"
#include "util/ORVMutex.h"

namespace {

// The queue the calling thread is draining, if any: that thread counts as main meanwhile.
thread_local const ORVMemoryMainQueue* drainingQueue = nullptr;

}  // namespace

struct ORVMemoryMainQueue::Locked {
  orv::Mutex mutex;
  std::thread::id mainThread ORV_GUARDED_BY(mutex);
  std::deque<std::function<void()>> tasks ORV_GUARDED_BY(mutex);
  std::mutex drainMutex;  // held while draining
};

ORVMemoryMainQueue::ORVMemoryMainQueue() : locked_(std::make_unique<Locked>()) {
  locked_->mainThread = std::this_thread::get_id();
}
ORVMemoryMainQueue::~ORVMemoryMainQueue() = default;

bool ORVMemoryMainQueue::isMainThread() {
  if (drainingQueue == this) return true;
  orv::MutexLock lock(&locked_->mutex);
  return locked_->mainThread == std::this_thread::get_id();
}

void ORVMemoryMainQueue::async(std::function<void()> task) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->tasks.push_back(std::move(task));
}

void ORVMemoryMainQueue::setMainThread(std::thread::id thread) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->mainThread = thread;
}

size_t ORVMemoryMainQueue::pendingCount() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->tasks.size();
}

size_t ORVMemoryMainQueue::drain() {
  // A task that drains goes on with the same drain rather than waiting for itself.
  std::unique_lock<std::mutex> draining(locked_->drainMutex, std::defer_lock);
  if (drainingQueue != this) draining.lock();
  const ORVMemoryMainQueue* previous = drainingQueue;
  drainingQueue = this;
  size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      orv::MutexLock lock(&locked_->mutex);
      if (locked_->tasks.empty()) break;
      task = std::move(locked_->tasks.front());
      locked_->tasks.pop_front();
    }
    if (task) task();
    ++ran;
  }
  drainingQueue = previous;
  return ran;
}
