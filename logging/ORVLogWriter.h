// ORVLogWriter: the way out of the logger's finished lines. The calling thread
// writes a line to stdout itself (so console lines keep the order of the calls
// that write them, also against anything else the process prints through
// stdout). A line for the file takes the next number of the writer's sequence
// and goes into a buffer of the calling thread's own, so that threads that log
// at once do not wait for one another; one task on the serial write queue
// takes every thread's buffer, merges the lines by their numbers, hands them
// to the file sink in that order (the order of the calls) and flushes the
// console. While lines keep coming it first waits a moment, so that a burst
// shares one write and the logging threads seldom have to wake the write queue.
// A large line is not copied on its way: the writer takes the caller's
// buffer, and the write queue writes the largest ones straight from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvane/ORVSerialQueue.h"
#include "util/ORVMutex.h"

class ORVLogFileSink;

class ORVLogWriter {
 public:
  // How many bytes of lines may wait for the write queue (see ORVLogger::kMaxPendingBytes).
  static constexpr size_t kMaxPendingBytes = 4 << 20;
  // A line of at least this many bytes is taken over with its buffer instead
  // of being copied into the thread's lines.
  static constexpr size_t kTakenLineBytes = 8 << 10;
  // A taken line of at least this many bytes is written on its own, straight
  // from its buffer; a shorter one joins the other lines of its write.
  static constexpr size_t kWrittenAloneBytes = 64 << 10;

  // A writer into `sink`, which outlives it, on a new queue labelled `queueLabel`.
  ORVLogWriter(ORVLogFileSink& sink, const char* queueLabel);
  // Lets the tasks still queued run first: they refer to this writer.
  ~ORVLogWriter();
  ORVLogWriter(const ORVLogWriter&) = delete;
  ORVLogWriter& operator=(const ORVLogWriter&) = delete;

  // Writes a finished console text (the line, its line feed and the empty
  // line) to stdout, and hands the line with its one line feed to the file
  // sink when a handle is open; makes sure the write queue runs soon (it
  // flushes stdout). Waits while kMaxPendingBytes are pending for the file
  // (from all threads together), unless called on the write queue. A text
  // of kTakenLineBytes or more may be moved out of `consoleText`, which is
  // then left empty; a shorter one is left as it is.
  void handOff(std::string& consoleText) ORV_EXCLUDES(waitMutex_, joinMutex_);

  // The queue on which the writes run. Never nullptr; setting nullptr is
  // ignored, and the old queue's tasks run before setWriteQueue() returns.
  std::shared_ptr<ORVSerialQueue> writeQueue() const ORV_EXCLUDES(queueMutex_);
  void setWriteQueue(std::shared_ptr<ORVSerialQueue> queue) ORV_EXCLUDES(queueMutex_);

 private:
  // One thread's lines for this writer, each with its number; they outlive
  // the thread until the write queue has taken them.
  struct ThreadLines;
  // What a thread holds of its ThreadLines, one per writer it has logged to.
  struct HeldByThread;
  // The write queue's side of one ThreadLines: the lines it took and has not
  // yet written (they wait for a number that another thread still holds).
  struct Source;

  // The calling thread's lines for this writer, made and joined on first use;
  // nullptr once the thread's exit has destroyed what it held.
  ThreadLines* linesOfThisThread() ORV_EXCLUDES(joinMutex_);
  // Makes `lines` one of those that the write queue takes.
  void join(std::shared_ptr<ThreadLines> lines) ORV_EXCLUDES(joinMutex_);
  // Numbers the line and adds it to `lines` (with its line feed): a copy of
  // `line`, or, when `taken` is given, that buffer itself (`line` is its text).
  void add(ThreadLines& lines, std::string_view line, std::string* taken, bool endsThere);
  // Queues a service() unless one is queued that has not yet taken the lines.
  void ensureService();
  // Blocks while kMaxPendingBytes or more are pending, unless on the write queue.
  void waitForRoom() ORV_EXCLUDES(waitMutex_);

  // On the write queue: takes every thread's lines, writes those that follow
  // one another from the next number on to the file, then flushes the console.
  void service() ORV_EXCLUDES(serviceMutex_, joinMutex_, waitMutex_);
  // Appends to batch_ the lines of sources_ from nextToWrite_ on, in number
  // order, up to the first number that is not there yet; a line to be
  // written alone goes to alone_ instead, marked at its place among them.
  // Answers the bytes taken.
  size_t mergeInOrder() ORV_REQUIRES(serviceMutex_);
  // Hands batch_ and alone_ to the sink, in their order.
  void writeBatch() ORV_REQUIRES(serviceMutex_);

  const uint64_t id_;  // names this writer in what threads hold; never reused
  ORVLogFileSink& sink_;

  mutable orv::Mutex queueMutex_;
  std::shared_ptr<ORVSerialQueue> writeQueue_ ORV_GUARDED_BY(queueMutex_);

  // Every log call for the file touches these two: a cache line of their own.
  // The number of the next line handed off: the bytes of every line handed off before it.
  alignas(64) std::atomic<uint64_t> nextNumber_{0};
  // The bytes of the lines the write queue has taken (the number of the next line
  // for the file): read by every log call, written by service().
  alignas(64) std::atomic<uint64_t> takenBytes_{0};
  // Bytes handed off and not yet taken for writing.
  size_t pendingBytes() const {
    return static_cast<size_t>(nextNumber_.load(std::memory_order_relaxed) - takenBytes_.load());
  }
  // A service() is queued and has not yet taken the lines. Cleared by
  // service() before it takes them; a log call that finds it clear after
  // adding its line queues the next one.
  alignas(64) std::atomic<bool> serviceQueued_{false};

  // Threads' lines made since the last service(), which joins them to sources_.
  alignas(64) orv::Mutex joinMutex_;
  std::vector<std::shared_ptr<ThreadLines>> joining_ ORV_GUARDED_BY(joinMutex_);

  // Callers waiting for room (see waitForRoom()).
  orv::Mutex waitMutex_;
  orv::CondVar roomMade_;
  std::atomic<int> waiting_{0};

  // Held through each service().
  orv::Mutex serviceMutex_;
  std::vector<Source> sources_ ORV_GUARDED_BY(serviceMutex_);
  // The sources that hold lines to write, as (number of the first, index): a min-heap.
  std::vector<std::pair<uint64_t, size_t>> heads_ ORV_GUARDED_BY(serviceMutex_);
  uint64_t nextToWrite_ ORV_GUARDED_BY(serviceMutex_) = 0;  // the number of the next line for the file
  // The lines of one write, in number order, and where each ends (their
  // buffers are kept for the next one).
  std::string batch_ ORV_GUARDED_BY(serviceMutex_);
  std::vector<size_t> batchEnds_ ORV_GUARDED_BY(serviceMutex_);
  // The lines of the write that go alone, each after the first `before` lines of batch_.
  struct Alone {
    size_t before;
    std::string line;
  };
  std::vector<Alone> alone_ ORV_GUARDED_BY(serviceMutex_);
  int64_t lastConsoleFlush_ ORV_GUARDED_BY(serviceMutex_) = 0;  // steady-clock nanoseconds
  int64_t lastServiceEnd_ ORV_GUARDED_BY(serviceMutex_) = 0;    // steady-clock nanoseconds
};
