// ORVSerialQueue: one worker thread draining a FIFO of tasks.
#include "orvane/ORVSerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ORVBackendHooks.h"

struct ORVSerialQueue::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<std::function<void()>> tasks;  // guarded by mutex
  bool running = false;                     // a task is running; guarded by mutex
  bool stopping = false;                    // guarded by mutex

  // The worker's loop; `state` is its own reference, so the queue may go first.
  static void run(const std::shared_ptr<State>& state, const std::string& name) {
    orv::nameCurrentThread(name);
    std::unique_lock<std::mutex> lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      if (state->tasks.empty()) break;  // stopping, and everything queued has run
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      state->running = true;
      lock.unlock();
      task();
      task = nullptr;  // release what the task held (the queue itself, maybe) before reporting idle
      lock.lock();
      state->running = false;
      if (state->tasks.empty()) state->idle.notify_all();
    }
  }
};

ORVSerialQueue::ORVSerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
  // Thread names hold 15 characters: keep the label's most telling end.
  std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
  worker_ = std::thread([state = state_, name] { State::run(state, name); });
  workerId_ = worker_.get_id();
}

ORVSerialQueue::~ORVSerialQueue() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (!worker_.joinable()) return;
  if (isCurrent()) {
    worker_.detach();  // destroyed by one of its own tasks: the worker holds the state and ends on its own
  } else {
    worker_.join();
  }
}

void ORVSerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void ORVSerialQueue::waitUntilIdle() {
  if (isCurrent()) return;
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->tasks.empty() && !state_->running; });
}
