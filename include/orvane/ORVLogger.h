// ORVLogger: the one leveled logger of the library.
//
// A log call names its caller's class, a level, the caller's function, the
// source line and a finished message. A call that passes the configured level
// becomes one line "ORVLogger(LEVEL) time Class: func (Line n) (message)" on
// standard output and, while a log file is open, at the end of that file; the
// file appends run one at a time on the serial queue
// "com.orvane.orv.writequeue". Nothing is printed before configWith() first
// receives a configuration. Every operation may be called from any thread.
//
// Console lines are written whole and in call order, by the write queue as
// soon as it runs (so a log call never waits for the console; lines are not
// flushed one by one) and at exit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/ORVDateFormatter.h"
#include "orvane/ORVDefines.h"
#include "orvane/ORVFileHandle.h"
#include "orvane/ORVLogConfig.h"
#include "orvane/ORVSerialQueue.h"

class ORVTimestampCache;

class ORV_EXPORT ORVLogger {
 public:
  // The label of every logger's write queue.
  static constexpr const char* kWriteQueueLabel = "com.orvane.orv.writequeue";
  // How many bytes of lines may wait for the write queue: a log call that
  // finds this reached waits until the queue has taken them (as it would wait
  // for a slow console), so that nothing is lost and memory stays bounded.
  static constexpr size_t kMaxPendingBytes = 4 << 20;
  // The most bytes of one message that a line carries: the rest of a longer
  // one is left out and the line ends in " [... N more bytes]", so that a
  // huge page message costs a bounded amount of memory and disk to log.
  static constexpr size_t kMaxMessageBytes = 1 << 20;
  // The timestamp pattern of every line.
  static constexpr const char* kTimestampPattern = "YYYY-MM-dd hh:mm:ss:SSS";

  // The logger of the process: created on first use, even by several threads
  // at once, and never destroyed. Lines it has queued are written at exit.
  static ORVLogger& sharedLogger();

  // A new logger: no configuration, no file, an empty level table, and a
  // write queue of its own. Destroying it first runs its queued appends.
  ORVLogger();
  ~ORVLogger();
  ORVLogger(const ORVLogger&) = delete;
  ORVLogger& operator=(const ORVLogger&) = delete;

  // Makes `config` the current configuration, then makes sure the log file
  // exists, rotates it to "<name>_1.<ext>" when it is larger than its limit,
  // and opens it for appending in place of the previous file. Returns 0 when
  // the file was prepared (the new handle may still be none when the file
  // cannot be opened) and -1 on failure; without a record returns -1 and
  // changes nothing. The configuration's level governs from the first step on,
  // whatever the result.
  ORVInteger configWith(std::shared_ptr<ORVLogConfig> config);

  // The log call. `className` and `func` name the caller, `line` its source
  // line, `str` the finished message (at most kMaxMessageBytes of it). Control
  // characters in the texts are written escaped (\n, \r, \t, \u0007), so every
  // entry stays one line.
  //
  // The file stays within its limit while lines are written too: when an
  // append would take it past the limit, the file is first rotated as at
  // configuration (a line longer than the limit starts a file of its own), so
  // the disk holds at most the file and its one rotated copy.
  void print(const std::string& className, ORVUInteger level, const std::string& func,
             ORVInteger line, const std::string& str);

  // True when a call at `level` would pass the filter at this moment: a cheap
  // check that lets callers skip building a message nobody will see.
  bool wouldPrint(ORVUInteger level) const;

  // The per-class level table. It is kept for callers; the filter reads only
  // the configuration's level. getLevel() answers 2 for a class never set.
  void setLevel(const std::string& className, ORVUInteger level);
  ORVUInteger getLevel(const std::string& className) const;

  // The timestamp formatter, built on first use with kTimestampPattern in the
  // default locale and local time zone; a replacement is used from the next line.
  std::shared_ptr<ORVDateFormatter> formatter() const;
  void setFormatter(std::shared_ptr<ORVDateFormatter> formatter);

  // The current time of the platform's clock, as the formatter writes it.
  std::string nowString() const;

  std::shared_ptr<ORVLogConfig> logConfig() const;
  void setLogConfig(std::shared_ptr<ORVLogConfig> config);

  // The open log file, or nullptr. Replacing it does not close the old one.
  std::shared_ptr<ORVFileHandle> handle() const;
  void setHandle(std::shared_ptr<ORVFileHandle> handle);

  // The queue on which file appends run. Never nullptr; setting nullptr is ignored.
  std::shared_ptr<ORVSerialQueue> writeQueue() const;
  void setWriteQueue(std::shared_ptr<ORVSerialQueue> queue);

  // The name that a level shows in a line: "DEBUG", "INFO", "WARN", "ERROR",
  // "FATAL", or "NONE" for any other value.
  static const char* levelName(ORVUInteger level);

 private:
  // Appends the current time as the formatter writes it.
  void appendNow(std::string& out) const;
  // Hands a finished console text (the line, its line feed and the empty
  // line) to the console, and the line to the file sink when a handle is
  // open; makes sure the write queue runs service() soon.
  void handOff(std::string_view consoleText);
  // On the write queue: writes the lines pending at this moment to the
  // console and the file, then flushes the console.
  void service();
  // Appends `lines` (ending at the offsets `ends`) to the file the logger
  // holds now: one seek and one write, or line by line when that fails.
  void appendLines(const std::string& lines, const std::vector<size_t>& ends);
  // Writes lines[from, ends.back()) at the end of the file, whole lines or none of each.
  void writeLines(const std::string& lines, size_t from, const size_t* ends, size_t count);
  // Moves the file aside and opens a fresh one; false when it cannot.
  bool rotateOpenFile();

  mutable std::mutex stateMutex_;
  std::shared_ptr<ORVLogConfig> logConfig_;         // guarded by stateMutex_
  std::map<std::string, ORVUInteger> loggers_;      // guarded by stateMutex_
  std::shared_ptr<ORVSerialQueue> writeQueue_;      // guarded by stateMutex_

  // The formatter and the per-second cache of its texts.
  mutable std::mutex timestampMutex_;
  mutable std::shared_ptr<ORVDateFormatter> formatter_;         // guarded by timestampMutex_
  mutable std::unique_ptr<ORVTimestampCache> timestampCache_;   // guarded by timestampMutex_

  // Lines waiting for the write queue, in the order they were handed off.
  std::mutex pendingMutex_;
  std::string pending_;              // guarded by pendingMutex_
  std::vector<size_t> pendingEnds_;  // where each pending line ends; guarded by pendingMutex_
  std::string pendingConsole_;       // the same lines as the console shows them; guarded by pendingMutex_
  std::condition_variable pendingTaken_;  // a service() has taken the pending lines
  // A service() is queued and has not yet taken the pending lines. Written
  // under pendingMutex_; service() also reads it without the lock.
  std::atomic<bool> serviceQueued_{false};

  // Held through each service(): the lines it took (their buffers are handed
  // back to pending_ at the next one, for reuse) and the last console flush.
  std::mutex serviceMutex_;
  std::string takenLines_;           // guarded by serviceMutex_
  std::vector<size_t> takenEnds_;    // guarded by serviceMutex_
  std::string takenConsole_;         // guarded by serviceMutex_
  int64_t lastConsoleFlush_ = 0;     // steady-clock nanoseconds; guarded by serviceMutex_
  int64_t lastServiceEnd_ = 0;       // steady-clock nanoseconds; guarded by serviceMutex_

  // The handle is swapped and written under its own lock, so an append never
  // writes to a handle that a reconfiguration is closing.
  mutable std::mutex handleMutex_;
  std::shared_ptr<ORVFileHandle> handle_;  // guarded by handleMutex_
  bool lineOpen_ = false;  // the file ends inside someone else's line; guarded by handleMutex_
  std::string handlePath_;   // the configured file of handle_, "" when set by hand; guarded by handleMutex_
  int64_t handleLimit_ = 0;  // its size limit in bytes; guarded by handleMutex_
  std::atomic<bool> hasHandle_{false};     // mirrors handle_ != nullptr for the hot path
};
