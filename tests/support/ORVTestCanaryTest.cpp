// The scan that every fixture runs over its folder before removing it: it
// must find the canary wherever a leak could put it (deep in a big log, cut
// across the scan's read blocks, in a sub-folder) and nowhere else.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ORVTestCanary.h"
#include "tests/support/ORVTestFolder.h"

namespace {

TEST(ORVTestCanaryTest, TheScanFindsTheCanaryWhereverAFileHoldsIt) {
  const std::string canary = orvtest::kCanary;
  const size_t block = 1 << 20;  // the scan's read block
  struct Case {
    const char* name;
    std::string file;  // relative to the folder
    std::string bytes;
    bool holds;
  };
  const Case cases[] = {
      {"a log line", "OrvaneGame.log", "ORVLogger(INFO) x (token:" + orvtest::canaryToken("-2") + ")\n",
       true},
      {"cut across two read blocks", "big.log", std::string(block - 5, 'a') + canary + "z", true},
      {"ending a file of whole blocks", "end.log", std::string(2 * block - canary.size(), 'a') + canary,
       true},
      {"in a sub-folder, after NUL bytes", "deep/er/console.txt", std::string(3, '\0') + canary, true},
      {"only a part of it", "part.log", canary.substr(0, canary.size() - 1) + " " + canary.substr(1), false},
      {"a masked token", "masked.log", "x-orvane-token: ********\n" + std::string(block + 7, 'b'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = orvtest::makeTestFolder("orvane-canary");
    ASSERT_FALSE(dir.empty());
    const std::filesystem::path path = std::filesystem::path(dir) / c.file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << c.bytes;
    std::ofstream(std::filesystem::path(dir) / "clean.txt") << "nothing here\n";

    std::vector<std::string> found = orvtest::filesHoldingCanary(dir);
    EXPECT_EQ(found, c.holds ? std::vector<std::string>{path.string()} : std::vector<std::string>{});
    std::filesystem::remove_all(dir);
  }
  EXPECT_TRUE(orvtest::filesHoldingCanary("/nonexistent/orvane-canary").empty());
}

}  // namespace
