// ORVSerialQueue: one worker thread draining a FIFO of tasks.
#include "orvane/ORVSerialQueue.h"

#include <pthread.h>

ORVSerialQueue::ORVSerialQueue(std::string label) : label_(std::move(label)) {
  worker_ = std::thread([this] { run(); });
}

ORVSerialQueue::~ORVSerialQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) {
    if (isCurrent()) {
      worker_.detach();  // destroyed by one of its own tasks: let the thread end on its own
    } else {
      worker_.join();
    }
  }
}

void ORVSerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ORVSerialQueue::waitUntilIdle() {
  if (isCurrent()) return;
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && !running_; });
}

void ORVSerialQueue::run() {
  // Thread names hold 15 characters: keep the label's most telling end.
  std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  pthread_setname_np(pthread_self(), name.c_str());
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) break;  // stopping, and everything queued has run
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    running_ = true;
    lock.unlock();
    task();
    task = nullptr;  // release what the task held before reporting idle
    lock.lock();
    running_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}
