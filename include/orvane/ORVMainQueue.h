// ORVMainQueue: the platform's main thread and its queue of tasks, where every
// view and web view operation of the library runs.
//
// The Linux desktop backend runs the queue on the GLib default main context;
// the in-memory backend (testing/ORVMemoryViews.h) keeps the tasks until a
// test drains them. A host on another OS implements this interface.
#pragma once

#include <functional>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVMainQueue {
 public:
  virtual ~ORVMainQueue();

  // True when the calling thread is the main thread. Any thread.
  virtual bool isMainThread() = 0;

  // Queues `task` to run later on the main thread and returns at once, also
  // when called on the main thread. Tasks run one after another, in the order
  // they were queued. The queue keeps `task` (and what it holds) until it has
  // run. Any thread.
  virtual void async(std::function<void()> task) = 0;
};
