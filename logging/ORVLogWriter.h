// ORVLogWriter: the way out of the logger's finished lines. The calling thread
// writes a line to stdout itself (so console lines keep the order of the calls
// that write them, also against anything else the process prints through
// stdout) and adds it to the lines pending for the file; one task on the
// serial write queue takes every line pending when it runs, hands them to the
// file sink and flushes the console. While lines keep coming it first waits a
// moment, so that a burst shares one write and the logging threads seldom
// have to wake the write queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/ORVSerialQueue.h"
#include "util/ORVMutex.h"

class ORVLogFileSink;

class ORVLogWriter {
 public:
  // How many bytes of lines may wait for the write queue (see ORVLogger::kMaxPendingBytes).
  static constexpr size_t kMaxPendingBytes = 4 << 20;

  // A writer into `sink`, which outlives it, on a new queue labelled `queueLabel`.
  ORVLogWriter(ORVLogFileSink& sink, const char* queueLabel);
  // Lets the tasks still queued run first: they refer to this writer.
  ~ORVLogWriter();
  ORVLogWriter(const ORVLogWriter&) = delete;
  ORVLogWriter& operator=(const ORVLogWriter&) = delete;

  // Writes a finished console text (the line, its line feed and the empty
  // line) to stdout, and hands the line with its one line feed to the file
  // sink when a handle is open; makes sure the write queue runs soon (it
  // flushes stdout). Waits while kMaxPendingBytes are pending for the file,
  // unless called on the write queue.
  void handOff(std::string_view consoleText) ORV_EXCLUDES(pendingMutex_);

  // The queue on which the writes run. Never nullptr; setting nullptr is
  // ignored, and the old queue's tasks run before setWriteQueue() returns.
  std::shared_ptr<ORVSerialQueue> writeQueue() const ORV_EXCLUDES(queueMutex_);
  void setWriteQueue(std::shared_ptr<ORVSerialQueue> queue) ORV_EXCLUDES(queueMutex_);

 private:
  // On the write queue: writes the lines pending at this moment to the
  // file, then flushes the console.
  void service() ORV_EXCLUDES(serviceMutex_, pendingMutex_);

  ORVLogFileSink& sink_;

  mutable orv::Mutex queueMutex_;
  std::shared_ptr<ORVSerialQueue> writeQueue_ ORV_GUARDED_BY(queueMutex_);

  // Lines waiting for the write queue, in the order they were handed off.
  orv::Mutex pendingMutex_;
  std::string pending_ ORV_GUARDED_BY(pendingMutex_);
  std::vector<size_t> pendingEnds_ ORV_GUARDED_BY(pendingMutex_);  // where each pending line ends
  orv::CondVar pendingTaken_;  // a service() has taken the pending lines
  // A service() is queued and has not yet taken the pending lines. Set and
  // cleared under pendingMutex_ (a line for the console alone sets it
  // without the lock: it needs only the flush); service() also reads it
  // without the lock.
  std::atomic<bool> serviceQueued_{false};

  // Held through each service(): the lines it took (their buffers are handed
  // back to pending_ at the next one, for reuse) and the last console flush.
  orv::Mutex serviceMutex_;
  std::string takenLines_ ORV_GUARDED_BY(serviceMutex_);
  std::vector<size_t> takenEnds_ ORV_GUARDED_BY(serviceMutex_);
  int64_t lastConsoleFlush_ ORV_GUARDED_BY(serviceMutex_) = 0;  // steady-clock nanoseconds
  int64_t lastServiceEnd_ ORV_GUARDED_BY(serviceMutex_) = 0;    // steady-clock nanoseconds
};
