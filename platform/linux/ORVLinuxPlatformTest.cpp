// The Linux desktop backend's clock, random source, folders and identity.
#include "platform/linux/ORVLinuxPlatform.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/ORVTestFolder.h"

namespace {

TEST(ORVLinuxPlatformTest, ClockIsTheWallClockInSeconds) {
  ORVLinuxPlatform platform;
  double before = static_cast<double>(std::time(nullptr));
  double now = platform.secondsSince1970();
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, before + 2);
}

TEST(ORVLinuxPlatformTest, RandomNumbersCoverTheWholeRange) {
  ORVLinuxPlatform platform;
  std::set<uint32_t> seen;
  bool high = false;
  for (int i = 0; i < 256; ++i) {
    uint32_t value = platform.random32();
    seen.insert(value);
    high = high || value >= 0x80000000u;
  }
  EXPECT_GT(seen.size(), 250u);
  EXPECT_TRUE(high);
}

// Each case runs as its own process, so the folder lookup sees this test's
// environment the first time it is made.
TEST(ORVLinuxPlatformTest, DocumentsFolderComesFromTheUsersXdgDirectories) {
  const std::string home = orvtest::makeTestFolder("orvane-xdg");
  ASSERT_FALSE(home.empty());
  std::filesystem::create_directories(home + "/config");
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  ORVLinuxPlatform platform;
  EXPECT_EQ(platform.documentsDirectory(), home + "/Papers");
  orvtest::removeTestFolder(home);
}

TEST(ORVLinuxPlatformTest, NoApplicationIdentifierWithoutAnApplication) {
  ORVLinuxPlatform platform;
  EXPECT_EQ(platform.applicationIdentifier(), std::nullopt);
  GApplication* app = g_application_new("com.orvane.test.app", G_APPLICATION_DEFAULT_FLAGS);
  g_application_set_default(app);
  EXPECT_EQ(platform.applicationIdentifier(), "com.orvane.test.app");
  g_application_set_default(nullptr);
  g_object_unref(app);
}

TEST(ORVLinuxPlatformTest, DefaultPlatformIsTheLinuxBackendUntilAnotherIsInstalled) {
  auto current = ORVPlatform::current();
  EXPECT_NE(dynamic_cast<ORVLinuxPlatform*>(current.get()), nullptr);
  EXPECT_EQ(ORVPlatform::current(), current);
}

}  // namespace
