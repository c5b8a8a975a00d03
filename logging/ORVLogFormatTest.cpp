// How values are written into log lines: escaping, masking, absent values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "logging/ORVLogFormat.h"

namespace {

TEST(ORVLogFormatTest, EscapesControlCharactersAndLeavesOtherTextAlone) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain text, unchanged: {\"a\":1} \\n", "plain text, unchanged: {\"a\":1} \\n"},
      {"", ""},
      {"two\nlines", "two\\nlines"},
      {"cr\r\nlf", "cr\\r\\nlf"},
      {"tab\there", "tab\\there"},
      {std::string("bell\a nul\0 esc\x1b del\x7f", 20), "bell\\u0007 nul\\u0000 esc\\u001b del\\u007f"},
      {"\n)\nORVLogger(ERROR) forged", "\\n)\\nORVLogger(ERROR) forged"},
      {"ünïcödé ✓", "ünïcödé ✓"},
      // C1 controls and the separators a terminal or an editor would act on.
      {"csi \xc2\x9b"
       "31m and nel \xc2\x85 and \xc2\x80",
       "csi \\u009b31m and nel \\u0085 and \\u0080"},
      {"line\xe2\x80\xa8sep para\xe2\x80\xa9sep", "line\\u2028sep para\\u2029sep"},
      // The invisible format and bidi controls, each end of every range: a
      // right-to-left override can make "gnp.exe" show as "exe.png".
      {"zw\xe2\x80\x8bsp zwnj\xe2\x80\x8c lrm\xe2\x80\x8e rlm\xe2\x80\x8f",
       "zw\\u200bsp zwnj\\u200c lrm\\u200e rlm\\u200f"},
      {"lre\xe2\x80\xaa rlo\xe2\x80\xae"
       "gnp.exe",
       "lre\\u202a rlo\\u202egnp.exe"},
      {"lri\xe2\x81\xa6 pdi\xe2\x81\xa9 bom\xef\xbb\xbf", "lri\\u2066 pdi\\u2069 bom\\ufeff"},
      {std::string("SCORE\0; ADMIN_GRANT", 19), "SCORE\\u0000; ADMIN_GRANT"},
      // Their neighbours are text: no-break space, en and em dash, euro sign,
      // narrow no-break space, word joiner, fullwidth and replacement
      // characters, and cut sequences.
      {"\xc2\xa0\xc2\xa9 \xe2\x80\x93\xe2\x80\x94 \xe2\x82\xac \xe2\x80\xaf \xe2\x81\xa0 \xe2\x81\xaa",
       "\xc2\xa0\xc2\xa9 \xe2\x80\x93\xe2\x80\x94 \xe2\x82\xac \xe2\x80\xaf \xe2\x81\xa0 \xe2\x81\xaa"},
      {"\xef\xbc\xa1 \xef\xbf\xbd \xef\xbb\xbe \xe2\x80\x8a",
       "\xef\xbc\xa1 \xef\xbf\xbd \xef\xbb\xbe \xe2\x80\x8a"},
      {"end \xc2", "end \xc2"},
      {"end \xe2\x80", "end \xe2\x80"},
      {"end \xef\xbb", "end \xef\xbb"},
      {"\xe2\x80\x0b", "\xe2\x80\\u000b"},  // not a sequence: only the control is escaped
      {"\xc2\x9f\xe2\x80\xa8\x1b", "\\u009f\\u2028\\u001b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(orv::escapeControlCharacters(c.in), c.out);
  }
}

// ASCII and UTF-8 text longer than three times the largest block of the
// scan, which goes 128 (where the processor has AVX2), 64, 16 and 8 bytes at
// a time, then byte by byte.
std::string longFiller() {
  std::string filler;
  for (int i = 0; i < 21; ++i)
    filler +=
        "abc\xc3\xa9"
        "defgh\xe4\xb8\xad"
        "ijklmn";  // 399 bytes
  return filler;
}

// Every byte value, at every position in and around the blocks of the scan,
// is escaped exactly when it is a C0 control or DEL (no byte of the filler
// completes a C1 control or a separator), and appending keeps what the output
// already held.
TEST(ORVLogFormatTest, EscapesEveryByteValueAtEveryPositionOfTheScan) {
  const std::string filler = longFiller();
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    std::string expectedByte(1, c);
    if (value < 0x20 || value == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", value);
      expectedByte = value == '\n' ? "\\n" : value == '\r' ? "\\r" : value == '\t' ? "\\t" : escaped;
    }
    for (size_t at = 0; at <= filler.size(); ++at) {
      std::string text = filler.substr(0, at) + c + filler.substr(at);
      std::string out = "kept:";
      orv::appendEscapedControlCharacters(out, text);
      ASSERT_EQ(out, "kept:" + filler.substr(0, at) + expectedByte + filler.substr(at))
          << "byte " << value << " at " << at;
    }
  }
}

// The characters of more than one byte, and two of them in one text, are
// found wherever they start, also across the boundaries of the blocks.
TEST(ORVLogFormatTest, EscapesLongerCharactersAcrossTheBlocksOfTheScan) {
  const std::string filler = longFiller();
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"\xc2\x85", "\\u0085"},
      {"\xe2\x80\xa9", "\\u2029"},
      {"\xe2\x80\xae", "\\u202e"},
      {"\xef\xbb\xbf", "\\ufeff"},
      {"\xc2\xa0", "\xc2\xa0"},                        // a no-break space is text
      {"\xe2\x80\x94", "\xe2\x80\x94"},                // and so is an em dash
      {"\xef\xbc\xa1", "\xef\xbc\xa1"},                // and a fullwidth letter
      {"\xe2\x81\xa9\xe2\x80\x8b", "\\u2069\\u200b"},  // two in a row
  };
  for (const Case& c : cases) {
    for (size_t at = 0; at <= filler.size(); ++at) {
      const std::string text = filler.substr(0, at) + c.in + filler.substr(at) + "\x1b";
      ASSERT_EQ(orv::escapeControlCharacters(text),
                filler.substr(0, at) + c.out + filler.substr(at) + "\\u001b")
          << "at " << at;
    }
  }
}

// A message of a mebibyte with a character at each boundary of the scan's
// blocks, a little before, on or after it, one kind after the other: every one that
// is escaped is found, and the text around them is kept byte for byte.
TEST(ORVLogFormatTest, EscapesALargeTextWithCharactersAtEveryBoundaryOfTheScan) {
  struct Kind {
    std::string in;
    std::string out;
  } kinds[] = {
      {"\n", "\\n"},
      {"\x01", "\\u0001"},
      {"\x7f", "\\u007f"},
      {"\xc2\x85", "\\u0085"},
      {"\xe2\x80\xa8", "\\u2028"},
      {"\xef\xbb\xbf", "\\ufeff"},
      {"\xe2\x80\x94", "\xe2\x80\x94"},  // text: found as a candidate, kept
      {"\xc2\xa0", "\xc2\xa0"},
  };
  constexpr size_t kSize = 1 << 20;
  std::string in;
  std::string out;
  in.reserve(kSize + 64);
  out.reserve(kSize + 64 * 1024);
  size_t count = 0;
  for (size_t boundary = 16; boundary < kSize; boundary += 16, ++count) {
    const size_t at = boundary - 3 + count % 5;  // 3 bytes before to 1 after
    while (in.size() < at) {
      const char c = static_cast<char>('a' + in.size() % 26);
      in += c;
      out += c;
    }
    // One kind for 256 bytes, so that each block of the widest step holds a single kind.
    const Kind& kind = kinds[count / 16 % std::size(kinds)];
    in += kind.in;
    out += kind.out;
  }
  in += "end";
  out += "end";
  std::string escaped = "kept:";
  orv::appendEscapedControlCharacters(escaped, in);
  ASSERT_EQ(escaped.size(), out.size() + 5);
  EXPECT_TRUE(escaped == "kept:" + out)
      << "first difference at "
      << std::mismatch(out.begin(), out.end(), escaped.begin() + 5).first - out.begin();
}

TEST(ORVLogFormatTest, MaskedTokenRevealsNeitherValueNorLength) {
  std::string shortMask = orv::maskedToken(std::string("a"));
  std::string longMask = orv::maskedToken(std::string(500, 'z') + "secret");
  EXPECT_EQ(shortMask, longMask);
  EXPECT_EQ(shortMask.find('a'), std::string::npos);
  EXPECT_EQ(longMask.find("secret"), std::string::npos);
  EXPECT_EQ(orv::maskedToken(std::string()), shortMask);  // even the empty token shows the same mask
  EXPECT_EQ(orv::maskedToken(std::nullopt), "(null)");
}

TEST(ORVLogFormatTest, FormatsAndDescribes) {
  EXPECT_EQ(orv::format("operationId:%td optionId:%s", static_cast<ptrdiff_t>(-5), "X"),
            "operationId:-5 optionId:X");
  EXPECT_EQ(orv::format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
  EXPECT_EQ(orv::format("%s", ""), "");
  EXPECT_EQ(orv::describe(std::nullopt), "(null)");
  EXPECT_EQ(orv::describe(std::string("")), "");
}

}  // namespace
