// Tests of the integer reading of JSON values.
#include <gtest/gtest.h>

#include <limits>

#include "service/ORVIntegerReading.h"

namespace {

// Parses each JSON text and checks the integer read from it: fractions are cut toward zero,
// strings are read only as far as their leading decimal digits, and values beyond 64 bits stop at
// the nearest end.
TEST(ORVIntegerReadingTest, ReadsNumbersBooleansAndLeadingDecimalText) {
  using Limits = std::numeric_limits<int64_t>;
  struct Case {
    const char* json;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"0", 0},
      {"-5", -5},
      {"2.9", 2},
      {"-2.9", -2},
      {"true", 1},
      {"false", 0},
      {"\"3\"", 3},
      {"\"  -12abc\"", -12},
      {"\"+7\"", 7},
      {"\"abc\"", 0},
      {"\"\"", 0},
      {"\"0x10\"", 0},
      {"18446744073709551615", Limits::max()},
      {"1e300", Limits::max()},
      {"-1e300", Limits::min()},
      {"\"99999999999999999999\"", Limits::max()},
      {"null", std::nullopt},
      {"[]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The comparison is between optionals, so text that reads as 0 and null that has no reading
    // stay different results.
    EXPECT_EQ(orv::integerReadingOf(nlohmann::json::parse(c.json)), c.expected);
  }
}

}  // namespace
