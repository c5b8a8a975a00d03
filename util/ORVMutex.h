// ORVMutex: a std::mutex that clang's thread-safety analysis knows as a lock,
// the scoped lock that holds it, and a condition variable that waits on it.
// Fields it guards carry ORV_GUARDED_BY(mutex); see ORVThreadAnnotations.h.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "util/ORVThreadAnnotations.h"

namespace orv {

// Not recursive. lock()/unlock() also make it Lockable for the standard's
// generic algorithms; the library's own code takes it through MutexLock.
class ORV_CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ORV_ACQUIRE() { mutex_.lock(); }
  void unlock() ORV_RELEASE() { mutex_.unlock(); }
  bool try_lock() ORV_TRY_ACQUIRE(true) { return mutex_.try_lock(); }
  // Tells the analysis the caller holds the lock, where it cannot see so
  // itself; std::mutex cannot check it at run time.
  void assertHeld() const ORV_ASSERT_CAPABILITY(this) {}

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds `mutex` from construction to destruction. unlock() lets it go early
// (for a call out that must run without it) and lock() takes it back; the
// destructor releases it only when held.
class ORV_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) ORV_ACQUIRE(mutex) : mutex_(mutex) { mutex_->lock(); }
  ~MutexLock() ORV_RELEASE() {
    if (held_) mutex_->unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() ORV_RELEASE() {
    mutex_->unlock();
    held_ = false;
  }
  void lock() ORV_ACQUIRE() {
    mutex_->lock();
    held_ = true;
  }

 private:
  Mutex* const mutex_;
  bool held_ = true;
};

// A condition variable over an orv::Mutex. Each wait takes the mutex the
// caller holds, lets it go while blocked and holds it again on return; it may
// wake spuriously, so a caller waits in a loop on its condition:
//   while (!ready) changed.wait(mutex);
class CondVar {
 public:
  CondVar() = default;
  CondVar(const CondVar&) = delete;
  CondVar& operator=(const CondVar&) = delete;

  void wait(Mutex& mutex) ORV_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    condition_.wait(lock);
    lock.release();
  }
  // Answers false when `deadline` passed before a wake-up.
  template <class Clock, class Duration>
  bool waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) ORV_REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const bool woken = condition_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return woken;
  }
  void notifyOne() { condition_.notify_one(); }
  void notifyAll() { condition_.notify_all(); }

 private:
  std::condition_variable condition_;
};

}  // namespace orv
