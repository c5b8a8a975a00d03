// The entry's form: the exact bytes written, the cut of a long message, and
// reading an entry back, including what is not an entry.
#include <gtest/gtest.h>

#include "logging/ORVLogLine.h"
#include "orvane/ORVLogConfig.h"

namespace {

// Fixing the timestamp lets the expected lines be literals. The tests first pin the written bytes,
// then feed such lines back to parse, and finally give whole and torn beginnings to beginsEntry
// and isEntryCutInItsHead, the two checks that sort an unfinished line. The stamp is copied
// unescaped, and parse takes it to end at the second blank, so it must hold exactly one blank.
constexpr const char* kStamp = "2023-11-14 01:05:09:007";

// The result has no line feed, as parse requires: it accepts a line only when the last byte is the
// closing parenthesis.
std::string written(ORVUInteger level, std::string_view className, std::string_view func, ORVInteger line,
                    std::string_view message) {
  std::string out;
  ORVLogLine::append(out, level, kStamp, className, func, line, message);
  return out;
}

TEST(ORVLogLineTest, WritesTheEntryWithItsTextsEscaped) {
  struct Case {
    ORVUInteger level;
    std::string className, func;
    ORVInteger line;
    std::string message, expected;
  } cases[] = {
      {ORVLogLevelInfo, "OrvaneGameEngine", "renewToken", 42, "token:********",
       "ORVLogger(INFO) 2023-11-14 01:05:09:007 OrvaneGameEngine: renewToken (Line 42) (token:********)"},
      {ORVLogLevelError, "OrvaneGameEngine", "leaveGame", -1, "",
       "ORVLogger(ERROR) 2023-11-14 01:05:09:007 OrvaneGameEngine: leaveGame (Line -1) ()"},
      {5, "C", "f", 0, "x", "ORVLogger(NONE) 2023-11-14 01:05:09:007 C: f (Line 0) (x)"},
      {ORVLogLevelDebug, "A\nB", "f\t", 1, "two\r\nlines\a",
       "ORVLogger(DEBUG) 2023-11-14 01:05:09:007 A\\nB: f\\t (Line 1) (two\\r\\nlines\\u0007)"},
  };
  // Level 5 is none of the named levels, so levelName falls through to "NONE".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(written(c.level, c.className, c.func, c.line, c.message), c.expected);
    // The head ends in a blank and the body begins with one, so the bare stamp between them must
    // give the same bytes as append.
    std::string parts;
    ORVLogLine::appendHead(parts, c.level);
    parts += kStamp;
    ORVLogLine::appendBody(parts, c.className, c.func, c.line, c.message);
    EXPECT_EQ(parts, c.expected);
  }
}

// The cut starts at kMax and steps back while the byte there is a UTF-8 continuation byte. In the
// last case byte kMax is 0xa9, so the cut moves to kMax - 1, where 0xc3 begins the character; the
// four bytes left out are 0xc3, 0xa9, 'b' and 'c'.
TEST(ORVLogLineTest, CutsALongMessageAtACharacterBoundary) {
  constexpr size_t kMax = ORVLogLine::kMaxMessageBytes;
  struct Case {
    const char* what;
    std::string message;
    std::string end;  // how the line ends
    size_t keptBytes;
  } cases[] = {
      {"at the limit", std::string(kMax, 'a'), "a)", kMax},
      {"ten bytes over", std::string(kMax + 10, 'a'), "a [... 10 more bytes])", kMax},
      // "é" is two bytes; its first one is the last byte within the limit.
      {"a character across the limit", std::string(kMax - 1, 'a') + "\xc3\xa9" + "bc",
       "a [... 4 more bytes])", kMax - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line = written(ORVLogLevelInfo, "C", "f", 1, c.message);
    // Without this the unsigned subtraction below could wrap, and substr would throw instead of
    // the test failing cleanly.
    ASSERT_GE(line.size(), c.end.size());
    EXPECT_EQ(line.substr(line.size() - c.end.size()), c.end);
    std::optional<ORVLogEntry> entry = ORVLogLine::parse(line);
    ASSERT_TRUE(entry.has_value());
    // parse keeps the " [... N more bytes]" notice as part of the message, so only the bytes
    // before it can be compared with the original.
    EXPECT_EQ(entry->message.substr(0, c.keptBytes), c.message.substr(0, c.keptBytes));
    // A cut at the limit itself would leave the lone first byte of "é" here.
    EXPECT_EQ(entry->message.find('\xc3'), std::string::npos);
  }
}

TEST(ORVLogLineTest, ReadsBackWhatItWrites) {
  struct Case {
    ORVUInteger level;
    std::string className, func;
    ORVInteger line;
    std::string message;
    const char* shownLevel;
    // parse does not undo escapes, so a line feed comes back as a backslash and an 'n'.
    std::string shownMessage;
  } cases[] = {
      {ORVLogLevelWarn, "OrvaneGameEngine", "loadGameWithOptions", 120, "gameId:g1", "WARN", "gameId:g1"},
      {ORVLogLevelFatal, "C", "f", -7, "", "FATAL", ""},
      {0, "C", "f", 1, "level 0 shows as NONE", "NONE", "level 0 shows as NONE"},
      // Marks of the form inside the message do not mislead the reader.
      {ORVLogLevelInfo, "C", "f", 3, "a: b (Line 9) (c) (d)", "INFO", "a: b (Line 9) (c) (d)"},
      {ORVLogLevelInfo, "C", "f", 3, "forged\nORVLogger(ERROR) x", "INFO", "forged\\nORVLogger(ERROR) x"},
      {ORVLogLevelDebug, "C", "f", 3, ")", "DEBUG", ")"},
  };
  // parse takes the first ": " and the first " (Line ", then drops only the last byte of the line.
  // So the message ")" is written as "())" at the end and still reads back whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::optional<ORVLogEntry> entry =
        ORVLogLine::parse(written(c.level, c.className, c.func, c.line, c.message));
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->level, c.shownLevel);
    EXPECT_EQ(entry->timestamp, kStamp);
    EXPECT_EQ(entry->className, c.className);
    EXPECT_EQ(entry->func, c.func);
    EXPECT_EQ(entry->line, c.line);
    EXPECT_EQ(entry->message, c.shownMessage);
  }
}

TEST(ORVLogLineTest, RefusesWhatIsNotAWholeEntry) {
  const std::string whole = written(ORVLogLevelInfo, "C", "run", 7, "no closing mark in here");
  // Shows that the refusals below come from the cut and not from the line itself.
  ASSERT_TRUE(ORVLogLine::parse(whole).has_value());
  // Every torn entry: no strict prefix of a line whose message holds no ')' is an entry.
  for (size_t size = 0; size < whole.size(); ++size) {
    EXPECT_FALSE(ORVLogLine::parse(std::string_view(whole).substr(0, size)).has_value())
        << whole.substr(0, size);
  }
  // Apart from the plain text, each line departs from a valid entry in one place, so each refusal
  // has a single cause.
  const char* others[] = {
      "plain text",
      "ORVLogger(TRACE) 2023-11-14 01:05:09:007 C: f (Line 1) (x)",
      "ORVLogger(INFO)2023-11-14 01:05:09:007 C: f (Line 1) (x)",
      "ORVLogger(INFO) 2023-11-14 01:05:09:007 C f (Line 1) (x)",
      "ORVLogger(INFO) 2023-11-14 01:05:09:007 C: f (Line x) (x)",
      "ORVLogger(INFO) 2023-11-14 01:05:09:007 C: f (Line 1)(x)",
      "ORVLogger(INFO) 2023-11-14 01:05:09:007 C: f (Line 1) (x) trailing",
      " ORVLogger(INFO) 2023-11-14 01:05:09:007 C: f (Line 1) (x)",
  };
  for (const char* other : others) EXPECT_FALSE(ORVLogLine::parse(other).has_value()) << other;
}

// The stamp's shape is 24 bytes with its closing blank, so a head that stops after 23 is refused.
// Digits are compared as ASCII bytes, which rules out the Arabic-Indic year, and "NONE" is refused
// although parse accepts it.
TEST(ORVLogLineTest, TellsTheStartOfAnEntryOfOursFromOtherText) {
  struct Case {
    std::string head;
    bool ours;
  } cases[] = {
      {"ORVLogger(INFO) 2026-01-01 00:00:00:002 C: f (Line 3) (", true},
      {"ORVLogger(FATAL) 2026-01-01 00:00:00:002 ", true},
      {"ORVLogger(INFO) 2026-01-01 00:00:00:002", false},  // cut inside the blank after the stamp
      {"ORVLogger(NONE) 2026-01-01 00:00:00:002 C: f", false},
      {"ORVLogger(INFO) is what this line is about", false},
      {"ORVLogger(INFO) 2026-01-01T00:00:00Z not ours", false},
      {"ORVLogger(INFO) \xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa6-01-01 00:00:00:002 ", false},
      {"orvlogger(INFO) 2026-01-01 00:00:00:002 ", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ORVLogLine::beginsEntry(c.head), c.ours) << c.head;
}

// The tail is held against the head of each named level, so "ORVLogger(" fits them all. For INFO
// the head is 16 bytes and the stamp 24: a tail of 39 bytes can still match, one of 40 is complete
// and is left to beginsEntry. An empty tail is turned away first, since it would match with
// nothing compared.
TEST(ORVLogLineTest, TellsAnEntryCutInItsHeadFromOtherText) {
  struct Case {
    std::string tail;
    bool cut;
  } cases[] = {
      {"O", true},
      {"ORVLogger(", true},
      {"ORVLogger(IN", true},
      {"ORVLogger(ERROR) ", true},
      {"ORVLogger(INFO) 2026-01-0", true},
      {"ORVLogger(INFO) 2026-01-01 00:00:00:002", true},
      // Past the head it is beginsEntry's to tell; other text is not ours.
      {"ORVLogger(INFO) 2026-01-01 00:00:00:002 ", false},
      {"ORVLogger(NONE) ", false},
      {"ORVLogger(INFO) is", false},
      {"ORVLogger(INFO) 2026-01-0x", false},
      {"orvlogger(", false},
      {"x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ORVLogLine::isEntryCutInItsHead(c.tail), c.cut) << c.tail;
}

}  // namespace
