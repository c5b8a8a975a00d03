// ORVLogLine: the one form of a log entry, written and read back.
//
// An entry is "ORVLogger(LEVEL) time Class: func (Line n) (message)": the
// texts with their control characters escaped, so that every entry is one
// line, and the message cut at ORVLogger::kMaxMessageBytes. Whoever writes an
// entry or reads one back (the logger, the file sink's repair of a torn tail,
// tests and tools) goes through this class.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/ORVDefines.h"

// One entry read back. The texts are as the line shows them, escapes and all.
struct ORVLogEntry {
  std::string level;      // "INFO", "NONE", ...
  std::string timestamp;  // "2023-11-14 01:05:09:007"
  std::string className;
  std::string func;
  ORVInteger line = 0;
  std::string message;
};

class ORVLogLine {
 public:
  // The most bytes of a message that an entry carries.
  static constexpr size_t kMaxMessageBytes = 1 << 20;

  // The name that a level shows: "DEBUG", "INFO", "WARN", "ERROR", "FATAL",
  // or "NONE" for any other value.
  static const char* levelName(ORVUInteger level);

  // Appends the entry, without its line feed, to `out`. `timestamp` is
  // written as it is; the class, function and message are escaped, and a
  // message longer than kMaxMessageBytes is cut at a character boundary and
  // ends in " [... N more bytes]".
  static void append(std::string& out, ORVUInteger level, std::string_view timestamp,
                     std::string_view className, std::string_view func, ORVInteger line,
                     std::string_view message);
  // The same entry in two parts, for a writer that appends the timestamp
  // itself in between: "ORVLogger(LEVEL) ", then " Class: func (Line n) (message)".
  static void appendHead(std::string& out, ORVUInteger level);
  static void appendBody(std::string& out, std::string_view className, std::string_view func, ORVInteger line,
                         std::string_view message);

  // The entry in `line` (without its line feed), or none when the line does
  // not have the entry's form.
  static std::optional<ORVLogEntry> parse(std::string_view line);

  // True when `head` begins as an entry does through its timestamp, with the
  // timestamp in the shape of ORVLogger::kTimestampPattern written in ASCII
  // digits: "ORVLogger(LEVEL) dddd-dd-dd dd:dd:dd:ddd ". Enough to tell a
  // torn entry of ours from someone else's text.
  static bool beginsEntry(std::string_view head);
  // True when `tail` is all that reached the file of an entry cut short
  // before the end of its timestamp: a beginning of
  // "ORVLogger(LEVEL) dddd-dd-dd dd:dd:dd:ddd " as far as it goes.
  static bool isEntryCutInItsHead(std::string_view tail);
};
