// The boolean reading of a string: the deciding character after white space,
// one sign and any zeros.
#include <gtest/gtest.h>

#include <string>

#include "engine/ORVBooleanReading.h"

namespace {

// Runs a table of texts through booleanReading and compares the answers with the expected ones.
// Besides plain words it covers control characters, a second sign, a no-break space in UTF-8 and
// an embedded NUL, none of which may be skipped as white space or zeros, apart from the ASCII
// spaces.
TEST(ORVBooleanReadingTest, TheCharacterAfterWhiteSpaceSignAndZerosDecides) {
  struct Case {
    std::string text;
    bool value;
  } cases[] = {
      {"true", true},
      {"YES", true},
      {"yes", true},
      {"T", true},
      {"1", true},
      {"+01", true},
      {"-5", true},
      {"9", true},
      {" \t\n\v\f\r y", true},
      {"0009x", true},
      {"Yonder", true},
      {"false", false},
      {"no", false},
      {"0", false},
      {"00", false},
      {"0.5", false},
      {"", false},
      {"   ", false},
      {"+", false},
      {"-0", false},
      {"+-1", false},
      {"N", false},
      {"x1", false},
      {"\xC2\xA0"
       "1",
       false},
      {std::string("\0"
                   "1",
                   2),
       false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a failure, so the trace tells which text failed.
    SCOPED_TRACE("text: \"" + c.text + "\"");
    EXPECT_EQ(orv::booleanReading(c.text), c.value);
  }
}

}  // namespace
