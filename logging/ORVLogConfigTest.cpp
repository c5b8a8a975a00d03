// The configuration record: initialisers, defaults and the default path.
#include <gtest/gtest.h>

#include "orvane/ORVLogConfig.h"
#include "orvane/testing/ORVTesting.h"

namespace {

// Gives each test a fresh in-memory platform, because a config made without a path asks the
// current platform for its documents folder. The tests construct configs and read the fields back;
// they write no log file.
class ORVLogConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
  }
  // Keeps this test's platform from staying current for the next one.
  void TearDown() override { ORVPlatform::setCurrent(nullptr); }
  std::shared_ptr<ORVMemoryPlatform> platform_;
};

TEST_F(ORVLogConfigTest, InitialisersFillInTheirDefaults) {
  platform_->setDocumentsDirectory("/home/player/Documents");
  struct Case {
    const char* what;
    ORVLogConfig config;
    std::string path;
    ORVInteger size;
    ORVUInteger level;
  };
  // Built after the folder is set, since the first config reads it while being constructed.
  // Shorter constructors delegate to longer ones, which add 1024 KB, then level 2; a size of 0 is
  // kept as given.
  const Case cases[] = {
      {"init", ORVLogConfig(), "/home/player/Documents/OrvaneGame.log", 1024, 2},
      {"path", ORVLogConfig("/var/log/g.log"), "/var/log/g.log", 1024, 2},
      {"path, size", ORVLogConfig("/var/log/g.log", 64), "/var/log/g.log", 64, 2},
      {"path, size, level", ORVLogConfig("/var/log/g.log", 0, 8), "/var/log/g.log", 0, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.config.filePath(), c.path);
    EXPECT_EQ(c.config.fileSizeInKB(), c.size);
    EXPECT_EQ(c.config.level(), c.level);
  }
}

TEST_F(ORVLogConfigTest, DefaultPathJoinsTheDocumentsFolderWithOneSeparator) {
  struct Case {
    std::optional<std::string> documents;
    std::string path;
  } cases[] = {
      {"/home/p/Documents", "/home/p/Documents/OrvaneGame.log"},
      {"/home/p/Documents/", "/home/p/Documents/OrvaneGame.log"},
      {"/", "/OrvaneGame.log"},
      {std::nullopt, "OrvaneGame.log"},
      {"", "OrvaneGame.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.documents.value_or("(none)"));
    platform_->setDocumentsDirectory(c.documents);
    // The path is worked out in the constructor, so each case needs a new config. For "/" the lone
    // slash serves as the separator, giving "/OrvaneGame.log".
    EXPECT_EQ(ORVLogConfig().filePath(), c.path);
  }
}

TEST_F(ORVLogConfigTest, SettersReplaceEachField) {
  ORVLogConfig config;
  config.setFilePath("/tmp/x.log");
  // The setter takes a negative size as it is, without clamping.
  config.setFileSizeInKB(-3);
  config.setLevel(16);
  EXPECT_EQ(config.filePath(), "/tmp/x.log");
  EXPECT_EQ(config.fileSizeInKB(), -3);
  EXPECT_EQ(config.level(), 16u);
}

}  // namespace
