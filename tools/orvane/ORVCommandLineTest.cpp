// The flag parser of the `orvane` subcommands: the two value forms,
// switches, repeatable flags, integers, and every refusal.
#include <gtest/gtest.h>

#include "tools/orvane/ORVCommandLine.h"

namespace {

// Checks the flag parser through one sample subcommand that has a flag with a value, a switch and
// a repeatable flag. serveLike() builds a new parser at each call, so no case sees flags that
// another one parsed. Parsing refusals are compared with the whole message, integer refusals with
// its opening part.
ORVCommandLine serveLike() {
  return ORVCommandLine(
      "serve", "a test command",
      {{"port", "N", "the port"}, {"headless", "", "a switch"}, {"token", "T", "a token", true}});
}

TEST(ORVCommandLineTest, ReadsValuesInBothFormsSwitchesAndRepeatedFlags) {
  ORVCommandLine flags = serveLike();
  std::string error;
  // The second `=` in `--token=a=b` must stay in the value, and the two forms of `--token` must
  // land in one list in the order given.
  ASSERT_TRUE(flags.parse({"--port", "8080", "--headless", "--token=a=b", "--token", "c"}, &error)) << error;
  EXPECT_EQ(flags.value("port"), "8080");
  EXPECT_TRUE(flags.has("headless"));
  EXPECT_EQ(flags.values("token"), (std::vector<std::string>{"a=b", "c"}));
  // The parser knows `help` by itself, but has() answers for what was given, not for what is
  // known.
  EXPECT_FALSE(flags.has("help"));
  EXPECT_EQ(flags.value("missing"), std::nullopt);

  long long port = 0;
  ASSERT_TRUE(flags.integer("port", 0, 0, 65535, &port, &error)) << error;
  EXPECT_EQ(port, 8080);
}

TEST(ORVCommandLineTest, RefusesWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--colour", "red"}, "unknown flag --colour"},
      {{"--port"}, "--port needs a value (N)"},
      {{"--headless=yes"}, "--headless takes no value"},
      {{"--port", "1", "--port", "2"}, "--port is given twice"},
      {{"stray"}, "unexpected argument \"stray\""},
      {{"--"}, "unexpected argument \"--\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ORVCommandLine flags = serveLike();
    std::string error;
    EXPECT_FALSE(flags.parse(c.args, &error));
    EXPECT_EQ(error, c.reason);
  }
}

TEST(ORVCommandLineTest, AnIntegerOutsideItsRangeOrWithTrailingTextIsRefused) {
  // One above the range, one below it, trailing text, no digits, and a number too large for long
  // long.
  for (const char* text : {"65536", "-1", "80x", "", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    ORVCommandLine flags = serveLike();
    std::string error;
    // parse() does not look at what a value means, so these texts pass here and are refused by
    // integer().
    ASSERT_TRUE(flags.parse({"--port", text}, &error)) << error;
    long long port = 7;
    EXPECT_FALSE(flags.integer("port", 0, 0, 65535, &port, &error));
    EXPECT_NE(error.find("--port needs an integer from 0 to 65535"), std::string::npos) << error;
  }
  ORVCommandLine flags = serveLike();
  std::string error;
  ASSERT_TRUE(flags.parse({}, &error));
  long long port = 0;
  // With the flag absent the fallback comes back and the call succeeds.
  ASSERT_TRUE(flags.integer("port", 4242, 0, 65535, &port, &error));
  EXPECT_EQ(port, 4242);
}

TEST(ORVCommandLineTest, TheUsageListsEveryFlagWithItsValue) {
  std::string usage = serveLike().usage();
  for (const char* line : {"usage: orvane serve [flags]", "--port N", "--headless", "--token T",
                           "a token (repeatable)", "--help"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line << "\n" << usage;
  }
}

}  // namespace
