// ORVLogLine: the entry's form, written by the logger and read back by the
// file sink's repair, the tests and the tools.
#include "logging/ORVLogLine.h"

#include <charconv>

#include "logging/ORVLogFormat.h"
#include "orvane/ORVLogConfig.h"

namespace {

constexpr std::string_view kPrefix = "ORVLogger(";
constexpr std::string_view kLineMark = " (Line ";

// Removes `word` from the front of `text`; false (and `text` unchanged) when it is not there.
bool consume(std::string_view& text, std::string_view word) {
  if (text.substr(0, word.size()) != word) return false;
  text.remove_prefix(word.size());
  return true;
}

// Removes "ORVLogger(LEVEL) " from the front of `text` and answers LEVEL, or none.
std::optional<std::string_view> consumeHead(std::string_view& text) {
  std::string_view rest = text;
  if (!consume(rest, kPrefix)) return std::nullopt;
  for (ORVUInteger level : {ORVLogLevelDebug, ORVLogLevelInfo, ORVLogLevelWarn, ORVLogLevelError,
                            ORVLogLevelFatal, ORVUInteger{0}}) {
    std::string_view name = ORVLogLine::levelName(level);
    std::string_view after = rest;
    if (consume(after, name) && consume(after, ") ")) {
      text = after;
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace

const char* ORVLogLine::levelName(ORVUInteger level) {
  switch (level) {
    case ORVLogLevelDebug:
      return "DEBUG";
    case ORVLogLevelInfo:
      return "INFO";
    case ORVLogLevelWarn:
      return "WARN";
    case ORVLogLevelError:
      return "ERROR";
    case ORVLogLevelFatal:
      return "FATAL";
    default:
      return "NONE";
  }
}

void ORVLogLine::append(std::string& out, ORVUInteger level, std::string_view timestamp,
                        std::string_view className, std::string_view func, ORVInteger line,
                        std::string_view message) {
  appendHead(out, level);
  out += timestamp;
  appendBody(out, className, func, line, message);
}

void ORVLogLine::appendHead(std::string& out, ORVUInteger level) {
  out += kPrefix;
  out += levelName(level);
  out += ") ";
}

void ORVLogLine::appendBody(std::string& out, std::string_view className, std::string_view func,
                            ORVInteger line, std::string_view message) {
  out += ' ';
  orv::appendEscapedControlCharacters(out, className);
  out += ": ";
  orv::appendEscapedControlCharacters(out, func);
  out += kLineMark;
  char number[24];
  out.append(number, std::to_chars(number, number + sizeof number, line).ptr);
  out += ") (";
  if (message.size() <= kMaxMessageBytes) {
    orv::appendEscapedControlCharacters(out, message);
  } else {
    // Cut at a character boundary, never inside a UTF-8 sequence.
    size_t kept = kMaxMessageBytes;
    while (kept > 0 && (static_cast<unsigned char>(message[kept]) & 0xc0) == 0x80) --kept;
    orv::appendEscapedControlCharacters(out, message.substr(0, kept));
    out += " [... ";
    out.append(number, std::to_chars(number, number + sizeof number, message.size() - kept).ptr);
    out += " more bytes]";
  }
  out += ')';
}

std::optional<ORVLogEntry> ORVLogLine::parse(std::string_view line) {
  std::optional<std::string_view> level = consumeHead(line);
  if (!level) return std::nullopt;
  ORVLogEntry entry;
  entry.level = std::string(*level);
  // The timestamp holds one blank (date and time); the class follows the next.
  size_t dateEnd = line.find(' ');
  size_t stampEnd = dateEnd == std::string_view::npos ? dateEnd : line.find(' ', dateEnd + 1);
  if (stampEnd == std::string_view::npos) return std::nullopt;
  entry.timestamp = std::string(line.substr(0, stampEnd));
  line.remove_prefix(stampEnd + 1);
  // Escaping leaves the class and function free of line breaks but not of
  // these marks; an entry of ours has the first ": " after its class and the
  // first " (Line " after its function.
  size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return std::nullopt;
  entry.className = std::string(line.substr(0, colon));
  line.remove_prefix(colon + 2);
  size_t mark = line.find(kLineMark);
  if (mark == std::string_view::npos) return std::nullopt;
  entry.func = std::string(line.substr(0, mark));
  line.remove_prefix(mark + kLineMark.size());
  auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), entry.line);
  if (error != std::errc()) return std::nullopt;
  line.remove_prefix(static_cast<size_t>(end - line.data()));
  if (!consume(line, ") (") || line.empty() || line.back() != ')') return std::nullopt;
  entry.message = std::string(line.substr(0, line.size() - 1));
  return entry;
}

bool ORVLogLine::isEntryCutInItsHead(std::string_view tail) {
  if (tail.empty()) return false;
  constexpr std::string_view kStamp = "dddd-dd-dd dd:dd:dd:ddd ";
  for (ORVUInteger level :
       {ORVLogLevelDebug, ORVLogLevelInfo, ORVLogLevelWarn, ORVLogLevelError, ORVLogLevelFatal}) {
    const std::string head = std::string(kPrefix) + levelName(level) + ") ";
    if (tail.size() >= head.size() + kStamp.size()) continue;
    bool matches = true;
    for (size_t i = 0; i < tail.size() && matches; ++i) {
      if (i < head.size()) {
        matches = tail[i] == head[i];
      } else {
        const char shape = kStamp[i - head.size()];
        matches = shape == 'd' ? tail[i] >= '0' && tail[i] <= '9' : tail[i] == shape;
      }
    }
    if (matches) return true;
  }
  return false;
}

bool ORVLogLine::beginsEntry(std::string_view head) {
  std::optional<std::string_view> level = consumeHead(head);
  if (!level || *level == "NONE") return false;
  constexpr std::string_view kStamp = "dddd-dd-dd dd:dd:dd:ddd ";
  if (head.size() < kStamp.size()) return false;
  for (size_t i = 0; i < kStamp.size(); ++i) {
    const bool digit = head[i] >= '0' && head[i] <= '9';
    if (kStamp[i] == 'd' ? !digit : head[i] != kStamp[i]) return false;
  }
  return true;
}
