// The logger's console lines among the process's other writers of stdout: the
// host's own printf lines and the keychain store's messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "identity/ORVKeyChainStore.h"
#include "orvane/ORVLogger.h"
#include "tests/support/ORVLoggerTestSupport.h"
#include "tests/support/ORVStdoutToFile.h"

namespace {

class ORVLoggerTest : public ORVLoggerTestBase {};

// Console lines are written by the logging thread itself, so a host's own
// printf lines and the keychain's messages (straight to stdout) come out
// between them in the order of the calls, with or without a log file.
TEST_F(ORVLoggerTest, ConsoleLinesKeepCallOrderWithTheHostsAndTheKeychainsOutput) {
  struct Case {
    const char* what;
    const char* logName;
    bool withFile;
  } cases[] = {{"with a log file", "order.log", true}, {"console only", "order-folder.log", false}};
  std::filesystem::create_directories(path("order-folder.log"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(logger_->configWith(std::make_shared<ORVLogConfig>(path(c.logName))), c.withFile ? 0 : -1);
    ASSERT_EQ(logger_->handle() != nullptr, c.withFile);
    const std::string console = path(std::string(c.logName) + ".console");
    std::string shown;
    {
      orvtest::StdoutToFile redirect(console);
      ASSERT_TRUE(redirect.ok());
      for (int round = 0; round < 50; ++round) {
        std::printf("host line %d\n", round);
        info("log line " + std::to_string(round) + " a");
        platform_->memoryKeychain().failNext(ORVMemoryKeychain::Operation::Add, -108);
        EXPECT_FALSE(ORVKeyChainStore::setString("v", "order-key"));
        info("log line " + std::to_string(round) + " b");
        std::fputs("host tail\n", stdout);
      }
      drain();
      std::fflush(stdout);
      shown = read(console);
    }
    std::string expected;
    for (int round = 0; round < 50; ++round) {
      expected += "host line " + std::to_string(round) + "\n";
      expected += "<log line " + std::to_string(round) + " a>\n\n";
      expected += "SecItemAdd error, status: -108 FFFFFFFFFFFFFF94 \x94\xFF\xFF\xFF\n";
      expected += "<log line " + std::to_string(round) + " b>\n\n";
      expected += "host tail\n";
    }
    // Each log line's head and timestamp are the logger's own: only the message is compared.
    static const std::regex entry("ORVLogger\\(INFO\\) [^\n]* Test: run \\(Line 7\\) \\(([^\n]*)\\)\n");
    EXPECT_EQ(std::regex_replace(shown, entry, "<$1>\n"), expected);
  }
}

}  // namespace
