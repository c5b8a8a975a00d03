// ORVSerialQueue: one worker thread draining a FIFO of tasks.
#include "orvane/ORVSerialQueue.h"

#include <deque>

#include "logging/ORVLogPlatform.h"
#include "util/ORVMutex.h"

struct ORVSerialQueue::State {
  orv::Mutex mutex;
  orv::CondVar wake;
  orv::CondVar idle;
  std::deque<std::function<void()>> tasks ORV_GUARDED_BY(mutex);
  bool running ORV_GUARDED_BY(mutex) = false;  // a task is running
  bool stopping ORV_GUARDED_BY(mutex) = false;

  // The worker's loop; `state` is its own reference, so the queue may go first.
  static void run(const std::shared_ptr<State>& state, const std::string& name,
                  ORVLogPlatform::ThreadNamer nameThread) {
    if (nameThread) nameThread(name);
    orv::MutexLock lock(&state->mutex);
    for (;;) {
      while (!state->stopping && state->tasks.empty()) state->wake.wait(state->mutex);
      if (state->tasks.empty()) break;  // stopping, and everything queued has run
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      state->running = true;
      lock.unlock();
      task();
      task = nullptr;  // release what the task held (the queue itself, maybe) before reporting idle
      lock.lock();
      state->running = false;
      if (state->tasks.empty()) state->idle.notifyAll();
    }
  }
};

ORVSerialQueue::ORVSerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
  // Thread names hold 15 characters: keep the label's most telling end.
  std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  // Named the way of the backend that logging was handed.
  ORVLogPlatform::ThreadNamer nameThread = ORVLogPlatform::handed().nameThread;
  worker_ = std::thread([state = state_, name, nameThread] { State::run(state, name, nameThread); });
  workerId_ = worker_.get_id();
}

ORVSerialQueue::~ORVSerialQueue() {
  {
    orv::MutexLock lock(&state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notifyAll();
  if (!worker_.joinable()) return;
  if (isCurrent()) {
    worker_.detach();  // destroyed by one of its own tasks: the worker holds the state and ends on its own
  } else {
    worker_.join();
  }
}

void ORVSerialQueue::async(std::function<void()> task) {
  {
    orv::MutexLock lock(&state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notifyOne();
}

void ORVSerialQueue::waitUntilIdle() {
  if (isCurrent()) return;
  orv::MutexLock lock(&state_->mutex);
  while (!state_->tasks.empty() || state_->running) state_->idle.wait(state_->mutex);
}
