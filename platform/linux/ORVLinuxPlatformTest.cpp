// The Linux desktop backend's clock, random source, folders, identity and keychain folder.
#include "platform/linux/ORVLinuxPlatform.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "orvane/ORVSettings.h"
#include "orvane/linux/ORVLinuxSettings.h"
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

// The GApplication's id, else the program's name: two hosts without an
// application still keep their keychain items apart.
TEST(ORVLinuxPlatformTest, ApplicationIdentifierIsTheApplicationsIdElseTheProgramsName) {
  ORVLinuxPlatform platform;
  g_set_prgname("orvane-test-host");
  EXPECT_EQ(platform.applicationIdentifier(), "orvane-test-host");
  GApplication* app = g_application_new("com.orvane.test.app", G_APPLICATION_DEFAULT_FLAGS);
  g_application_set_default(app);
  EXPECT_EQ(platform.applicationIdentifier(), "com.orvane.test.app");
  g_application_set_default(nullptr);
  g_object_unref(app);
  EXPECT_EQ(platform.applicationIdentifier(), "orvane-test-host");
}

TEST(ORVLinuxPlatformTest, DefaultPlatformIsTheLinuxBackendUntilAnotherIsInstalled) {
  auto current = ORVPlatform::current();
  EXPECT_NE(dynamic_cast<ORVLinuxPlatform*>(current.get()), nullptr);
  EXPECT_EQ(ORVPlatform::current(), current);
}

// The file store of the platform's keychain lives in the folder the setting
// names, under the same checks as the default folder.
TEST(ORVLinuxPlatformTest, FileKeychainKeepsItsItemsInTheFolderTheHostNames) {
  const std::string dir = orvtest::makeTestFolder("orvane-keychain-dir");
  ASSERT_FALSE(dir.empty());
  ORVSettings::reset();
  ORVLinuxSettings::setKeychainBackend(ORVLinuxSettings::KeychainBackend::File);
  ORVKeychainQuery item;
  item.itemClass = ORVKeychainItemClass::GenericPassword;
  item.service = "com.orvane.test";
  item.account = "install-id";
  item.valueData = std::vector<uint8_t>{'i', 'd'};

  struct Case {
    const char* name;
    std::string folder;
    mode_t premade;  // 0: the folder does not exist yet
    int32_t status;
  } cases[] = {
      {"a new folder, made private", dir + "/new/keychain", 0, ORVErrSecSuccess},
      {"a private folder", dir + "/private", 0700, ORVErrSecSuccess},
      {"a folder others can write", dir + "/shared", 0777, ORVErrSecIO},
      {"a folder its group can write", dir + "/group", 0770, ORVErrSecIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.premade) {
      ASSERT_TRUE(std::filesystem::create_directory(c.folder));
      ASSERT_EQ(chmod(c.folder.c_str(), c.premade), 0);
    }
    ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(c.folder));
    ORVLinuxPlatform platform;  // takes its keychain, and the folder, on first use
    EXPECT_EQ(platform.keychain().addItem(item), c.status);
    const bool stored = c.status == ORVErrSecSuccess;
    size_t files = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(c.folder, error)) {
      files += entry.path().extension() == ".json";
    }
    EXPECT_EQ(files, stored ? 1u : 0u);
    if (stored) {
      struct stat info {};
      ASSERT_EQ(stat(c.folder.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0700u);
      ORVKeychainQuery find = item;
      find.valueData.reset();
      find.returnData = true;
      std::vector<uint8_t> data;
      EXPECT_EQ(platform.keychain().copyMatching(find, &data), ORVErrSecSuccess);
      EXPECT_EQ(data, *item.valueData);
    }
  }
  // Changing the setting later does not move a keychain already taken.
  ORVLinuxPlatform platform;
  ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(dir + "/private"));
  ORVKeychain& taken = platform.keychain();
  ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(dir + "/elsewhere"));
  ORVKeychainQuery other = item;
  other.account = "second";
  EXPECT_EQ(taken.addItem(other), ORVErrSecSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
  ORVSettings::reset();
  orvtest::removeTestFolder(dir);
}

}  // namespace
