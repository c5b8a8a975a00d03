// ORVGlibMainQueue: FIFO tasks on the GLib default main context.
#include "platform/gtk/ORVGlibMainQueue.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct QueueSource {
  GSource source;
  ORVGlibMainQueue* queue;
};

bool isInitialThread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace

ORVGlibMainQueue& ORVGlibMainQueue::shared() {
  static ORVGlibMainQueue* queue = new ORVGlibMainQueue;
  return *queue;
}

ORVGlibMainQueue::ORVGlibMainQueue() {
  static GSourceFuncs funcs = {nullptr, nullptr, &ORVGlibMainQueue::dispatch, nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(QueueSource));
  reinterpret_cast<QueueSource*>(source_)->queue = this;
  g_source_set_name(source_, "ORVGlibMainQueue");
  g_source_set_priority(source_, G_PRIORITY_DEFAULT);
  g_source_set_ready_time(source_, -1);
  g_source_attach(source_, g_main_context_default());
}

ORVGlibMainQueue::~ORVGlibMainQueue() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

bool ORVGlibMainQueue::isMainThread() {
  GMainContext* context = g_main_context_default();
  if (g_main_context_is_owner(context)) return true;
  if (!isInitialThread()) return false;
  // The initial thread counts as main while no other thread runs the context.
  if (!g_main_context_acquire(context)) return false;
  g_main_context_release(context);
  return true;
}

void ORVGlibMainQueue::async(std::function<void()> task) {
  bool wake;
  {
    orv::MutexLock lock(&mutex_);
    // A queue that already holds tasks has its wake-up pending.
    wake = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wake) g_source_set_ready_time(source_, 0);
}

void ORVGlibMainQueue::runOnMain(std::function<void()> task) {
  if (isMainThread()) {
    task();
  } else {
    async(std::move(task));
  }
}

gboolean ORVGlibMainQueue::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<QueueSource*>(source)->queue->runQueued();
  return G_SOURCE_CONTINUE;
}

void ORVGlibMainQueue::runQueued() {
  // Disarm before taking the batch: a task queued after the batch is taken
  // finds the queue empty and wakes the source again.
  g_source_set_ready_time(source_, -1);
  std::deque<std::function<void()>> batch;
  {
    orv::MutexLock lock(&mutex_);
    batch.swap(tasks_);
  }
  // The source does not recurse, so a task that iterates the loop cannot
  // overtake the tasks queued after it.
  for (auto& task : batch) {
    if (task) task();
  }
}
