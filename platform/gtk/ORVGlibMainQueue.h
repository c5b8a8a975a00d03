// ORVGlibMainQueue: the main queue of the Linux desktop backend, on the GLib
// default main context.
//
// One queue serves the process (there is one default context). Its tasks run
// in the order queued, from one source attached to the default context that
// is woken only when a task arrives at an empty queue. The main thread is the
// thread that runs the default context; while no thread runs it, the
// process's initial thread.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>

#include "orvane/ORVMainQueue.h"
#include "util/ORVMutex.h"

class ORVGlibMainQueue : public ORVMainQueue {
 public:
  // The queue of the process, made on first use (any thread) and never destroyed.
  static ORVGlibMainQueue& shared();

  bool isMainThread() override;
  void async(std::function<void()> task) override;

  // Runs `task` at once on the main thread, else queues it.
  void runOnMain(std::function<void()> task);

 private:
  ORVGlibMainQueue();
  ~ORVGlibMainQueue() override;
  static gboolean dispatch(GSource* source, GSourceFunc callback, gpointer userData);
  void runQueued();

  orv::Mutex mutex_;
  std::deque<std::function<void()>> tasks_ ORV_GUARDED_BY(mutex_);
  GSource* source_;  // attached for the life of the process
};
