// The desktop platforms' shared rules, run by each backend's test program.
#include "tests/support/ORVPlatformContract.h"

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "orvane/ORVSettings.h"
#include "orvane/linux/ORVLinuxSettings.h"
#include "platform/securestore/ORVFileKeychain.h"
#include "tests/support/ORVTestFolder.h"

namespace {

ORVKeychainQuery installIdItem() {
  ORVKeychainQuery item;
  item.itemClass = ORVKeychainItemClass::GenericPassword;
  item.service = "com.orvane.test";
  item.account = "install-id";
  item.valueData = std::vector<uint8_t>{'i', 'd'};
  return item;
}

// Sets an environment variable for the scope, or unsets it (`value` none).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST_P(ORVPlatformContractTest, ClockIsTheWallClockInSeconds) {
  auto platform = makePlatform();
  double before = static_cast<double>(std::time(nullptr));
  double now = platform->secondsSince1970();
  EXPECT_GE(now, before - 1);
  EXPECT_LE(now, before + 2);
}

TEST_P(ORVPlatformContractTest, RandomNumbersCoverTheWholeRange) {
  auto platform = makePlatform();
  std::set<uint32_t> seen;
  bool high = false;
  for (int i = 0; i < 256; ++i) {
    uint32_t value = platform->random32();
    seen.insert(value);
    high = high || value >= 0x80000000u;
  }
  EXPECT_GT(seen.size(), 250u);
  EXPECT_TRUE(high);
}

// The case runs as its own process, so the folder lookup sees this test's
// environment the first time it is made.
TEST_P(ORVPlatformContractTest, DocumentsFolderComesFromTheUsersXdgDirectories) {
  const std::string home = orvtest::makeTestFolder("orvane-xdg");
  ASSERT_FALSE(home.empty());
  std::filesystem::create_directories(home + "/config");
  std::ofstream(home + "/config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  auto platform = makePlatform();
  EXPECT_EQ(platform->documentsDirectory(), home + "/Papers");
  orvtest::removeTestFolder(home);
}

TEST_P(ORVPlatformContractTest, DefaultPlatformIsTheBackendsUntilAnotherIsInstalled) {
  auto current = ORVPlatform::current();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(GetParam().isOwn(*current));
  EXPECT_EQ(ORVPlatform::current(), current);
  auto other = makePlatform();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(GetParam().isOwn(*other));
  EXPECT_NE(other, current);
}

// The file store of the platform's keychain lives in the folder the setting
// names, under the same checks as the default folder.
TEST_P(ORVPlatformContractTest, FileKeychainKeepsItsItemsInTheFolderTheHostNames) {
  const std::string dir = orvtest::makeTestFolder("orvane-keychain-dir");
  ASSERT_FALSE(dir.empty());
  ORVSettings::reset();
  ORVLinuxSettings::setKeychainBackend(ORVLinuxSettings::KeychainBackend::File);
  const ORVKeychainQuery item = installIdItem();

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
    auto platform = makePlatform();  // takes its keychain, and the folder, on first use
    EXPECT_EQ(platform->keychain().addItem(item), c.status);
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
      EXPECT_EQ(platform->keychain().copyMatching(find, &data), ORVErrSecSuccess);
      EXPECT_EQ(data, *item.valueData);
    }
  }
  // Changing the setting later does not move a keychain already taken.
  auto platform = makePlatform();
  ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(dir + "/private"));
  ORVKeychain& taken = platform->keychain();
  ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(dir + "/elsewhere"));
  ORVKeychainQuery other = item;
  other.account = "second";
  EXPECT_EQ(taken.addItem(other), ORVErrSecSuccess);
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
  ORVSettings::reset();
  orvtest::removeTestFolder(dir);
}

// The keychain setting picks the kind of store, once: the file store, the
// backend's OS keychain, or (Auto) the OS keychain only where one answers,
// which none can without a session bus. Nothing is stored, so no OS
// keychain is needed.
TEST_P(ORVPlatformContractTest, KeychainSettingChoosesTheKindOfStoreOnce) {
  const std::string dir = orvtest::makeTestFolder("orvane-keychain-kind");
  ASSERT_FALSE(dir.empty());
  // No session bus: D-Bus would otherwise start one of its own.
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir);
  using Backend = ORVLinuxSettings::KeychainBackend;
  const struct {
    const char* name;
    Backend setting;
    bool system;
  } cases[] = {
      {"File", Backend::File, false},
      {"SecretService", Backend::SecretService, true},
      {"Auto without a session bus", Backend::Auto, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ORVSettings::reset();
    ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(dir + "/keychain"));
    ORVLinuxSettings::setKeychainBackend(c.setting);
    auto platform = makePlatform();
    ORVKeychain& chosen = platform->keychain();
    EXPECT_EQ(GetParam().isSystemKeychain(chosen), c.system);
    EXPECT_EQ(dynamic_cast<ORVFileKeychain*>(&chosen) != nullptr, !c.system);
    // Another setting later leaves the choice as it was.
    ORVLinuxSettings::setKeychainBackend(c.system ? Backend::File : Backend::SecretService);
    EXPECT_EQ(&platform->keychain(), &chosen);
  }
  ORVSettings::reset();
  orvtest::removeTestFolder(dir);
}
