// ORVQtMainQueue: FIFO tasks on the event loop of the QCoreApplication's thread.
#include "platform/qt/ORVQtMainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

// Tasks queued before the application existed wake its loop once it does.
void announceApplication() { ORVQtMainQueue::shared().applicationStarted(); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(announceApplication)

ORVQtMainQueue& ORVQtMainQueue::shared() {
  static ORVQtMainQueue* queue = new ORVQtMainQueue;
  return *queue;
}

ORVQtMainQueue::ORVQtMainQueue() = default;
ORVQtMainQueue::~ORVQtMainQueue() = default;

bool ORVQtMainQueue::isMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

void ORVQtMainQueue::async(std::function<void()> task) {
  bool wake;
  {
    orv::MutexLock lock(&mutex_);
    // A queue that already holds tasks has its wake-up pending.
    wake = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wake) postWake();
}

void ORVQtMainQueue::runOnMain(std::function<void()> task) {
  if (isMainThread()) {
    task();
  } else {
    async(std::move(task));
  }
}

void ORVQtMainQueue::applicationStarted() {
  bool waiting;
  {
    orv::MutexLock lock(&mutex_);
    waiting = !tasks_.empty();
  }
  // A wake-up too many finds an empty queue and does nothing.
  if (waiting) postWake();
}

bool ORVQtMainQueue::postWake() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  QMetaObject::invokeMethod(app, [] { shared().runQueued(); }, Qt::QueuedConnection);
  return true;
}

void ORVQtMainQueue::runQueued() {
  // Qt delivers posted calls inside a task's own loop too: there the batch
  // waits for the running one, so no task overtakes those queued before it.
  if (running_) {
    wokenWhileRunning_ = true;
    return;
  }
  std::deque<std::function<void()>> batch;
  {
    orv::MutexLock lock(&mutex_);
    batch.swap(tasks_);
  }
  // A task queued from here on finds the queue empty and posts its own wake-up.
  running_ = true;
  for (auto& task : batch) {
    if (task) task();
  }
  running_ = false;
  if (wokenWhileRunning_) {
    wokenWhileRunning_ = false;
    postWake();
  }
}
