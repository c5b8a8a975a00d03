// The reference game service's count of its connections, kept by the task
// queue that cpp-httplib hands every accepted connection to.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <cstddef>
#include <functional>

#include "util/ORVMutex.h"

namespace orvservice {

// Connections accepted and not yet closed, the most at once, and all accepted.
class ConnectionCount {
 public:
  void opened() {
    orv::MutexLock lock(&mutex_);
    peak_ = std::max(peak_, ++open_);
    ++accepted_;
  }
  void closed() {
    orv::MutexLock lock(&mutex_);
    --open_;
  }
  size_t peak() const {
    orv::MutexLock lock(&mutex_);
    return peak_;
  }
  size_t accepted() const {
    orv::MutexLock lock(&mutex_);
    return accepted_;
  }
  size_t open() const {
    orv::MutexLock lock(&mutex_);
    return open_;
  }

 private:
  mutable orv::Mutex mutex_;
  size_t open_ ORV_GUARDED_BY(mutex_) = 0;
  size_t peak_ ORV_GUARDED_BY(mutex_) = 0;
  size_t accepted_ ORV_GUARDED_BY(mutex_) = 0;
};

// cpp-httplib hands each accepted connection to its task queue as one task
// that serves it until it closes; this pool counts them on the way.
class CountingThreadPool : public httplib::TaskQueue {
 public:
  CountingThreadPool(size_t threads, ConnectionCount& count);
  void enqueue(std::function<void()> connection) override;
  void shutdown() override;

 private:
  httplib::ThreadPool pool_;
  ConnectionCount& count_;
};

}  // namespace orvservice
