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
// Console lines are written whole, on the calling thread, into stdio's stdout:
// they keep the order of the calls that write them, also against what the
// host and the library print through stdout themselves. They are not flushed
// one by one: the write queue flushes stdout soon after, and at exit.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "orvane/ORVDateFormatter.h"
#include "orvane/ORVDefines.h"
#include "orvane/ORVFileHandle.h"
#include "orvane/ORVLogConfig.h"
#include "orvane/ORVSerialQueue.h"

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
  // write queue of its own. Destroying it first runs its queued appends. It
  // works on the current platform (its clock, files and system log), and on
  // each platform made current later from its next line on.
  ORVLogger();
  ~ORVLogger();
  ORVLogger(const ORVLogger&) = delete;
  ORVLogger& operator=(const ORVLogger&) = delete;

  // Makes `config` the current configuration, then makes sure the log file
  // exists, rotates it to "<name>_1.<ext>" when it is larger than its limit,
  // and opens it for appending in place of the previous file. The file is
  // used only when it is this user's own: a regular file with one name, owned
  // by this user, that neither group nor others may write, and not reached
  // through a symbolic link; anything else at the path (a link, a FIFO, a
  // folder, another user's file) is left as it is, one ERROR line says why,
  // no file is written from then on (the console goes on), and the call
  // answers -1. Returns 0 when the file was prepared and opened and -1 on
  // failure; when the file cannot be created or rotated, the previous file
  // stays in use. Without a record returns -1 and changes nothing. The configuration's level governs from
  // the first step on, whatever the result.
  ORVInteger configWith(std::shared_ptr<ORVLogConfig> config);

  // The log call. `className` and `func` name the caller, `line` its source
  // line, `str` the finished message (at most kMaxMessageBytes of it). Control
  // characters in the texts (NUL included) and the invisible bidi and format
  // controls are written escaped (\n, \r, \t, \u0000, \u202e), so every entry
  // stays one line and reads as it was written.
  //
  // The file stays within its limit while lines are written too: when an
  // append would take it past the limit, the file is first rotated as at
  // configuration (a line longer than the limit starts a file of its own), so
  // the disk holds at most the file and its one rotated copy. When that
  // rotation fails (say a folder stands at the rotated copy's path), the
  // lines that would pass the limit are left out of the file (the console
  // still shows them), one ERROR line says so, and each later append tries
  // again; once it works, one more line says how many were left out.
  void print(const std::string& className, ORVUInteger level, const std::string& func, ORVInteger line,
             const std::string& str);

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
  // The configuration, the level table, the timestamps, the file sink and the writer.
  struct Impl;
  const std::unique_ptr<Impl> impl_;
};
