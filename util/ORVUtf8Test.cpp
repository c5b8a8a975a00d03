// Tests of the UTF-8 check at the edges of Unicode's table of well-formed sequences.
#include <gtest/gtest.h>

#include <string>

#include "util/ORVUtf8.h"

namespace {

// Accepted and rejected rows meet at the limits of the second byte: ED 9F BF is U+D7FF and passes,
// while ED A0 80 would be U+D800 and must fail.
TEST(ORVUtf8Test, AcceptsExactlyTheWellFormedSequences) {
  struct Case {
    const char* name;
    // Holds its own length, so the NUL row can pass 3 explicitly; built from the bare literal it
    // would end at the NUL and test just "a".
    std::string bytes;
    bool utf8;
  } cases[] = {
      {"empty", "", true},
      {"ASCII with NUL", std::string("a\0b", 3), true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe2\x82\xac", true},
      {"last before surrogates", "\xed\x9f\xbf", true},
      {"four bytes", "\xf0\x9f\x98\x80", true},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", true},
      {"overlong two", "\xc0\xaf", false},
      {"overlong C1", "\xc1\xbf", false},
      {"overlong three", "\xe0\x9f\xbf", false},
      {"overlong four", "\xf0\x8f\xbf\xbf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"F5 lead", "\xf5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"cut short", "\xe2\x82", false},
      {"cut short at the end", "ok\xf0\x9f\x98", false},
      {"bad continuation", "\xe2\x28\xa1", false},
      {"FF", "\xff", false},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(orv::isUtf8(c.bytes), c.utf8);
  }
}

}  // namespace
