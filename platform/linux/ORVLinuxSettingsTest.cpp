// The Linux backend's settings: setter over environment over default, and
// ORVSettings::reset() returning them to the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "orvane/ORVSettings.h"
#include "orvane/linux/ORVLinuxSettings.h"

namespace {

using Backend = ORVLinuxSettings::KeychainBackend;

class ORVLinuxSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Variables exported by the shell that runs the tests would otherwise decide the results. Each
    // test starts with neither variable set and no setter in force.
    unsetenv("ORVANE_KEYCHAIN");
    unsetenv("ORVANE_KEYCHAIN_DIR");
    ORVSettings::reset();
  }
  void TearDown() override { ORVSettings::reset(); }
};

TEST_F(ORVLinuxSettingsTest, KeychainBackendComesFromTheSetterOverTheEnvironmentOverAuto) {
  struct Case {
    const char* env;
    Backend expected;
  } cases[] = {
      {nullptr, Backend::Auto},
      {"auto", Backend::Auto},
      {"file", Backend::File},
      {"secret-service", Backend::SecretService},
      {"Secret-Service", Backend::Auto},  // names are exact; anything else is auto
      {"", Backend::Auto},
  };
  for (const auto& c : cases) {
    // A null env cannot be traced as a string, so the unset case gets a label of its own.
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    if (c.env)
      setenv("ORVANE_KEYCHAIN", c.env, 1);
    else
      unsetenv("ORVANE_KEYCHAIN");
    // No reset happens between cases, so the table passes only if the environment is read again
    // after each change.
    EXPECT_EQ(ORVLinuxSettings::keychainBackend(), c.expected);
  }

  // The environment says File and the setter SecretService; neither is the default Auto, so each
  // expectation shows which source answered.
  setenv("ORVANE_KEYCHAIN", "file", 1);
  ORVLinuxSettings::setKeychainBackend(Backend::SecretService);
  EXPECT_EQ(ORVLinuxSettings::keychainBackend(), Backend::SecretService);
  ORVSettings::reset();
  EXPECT_EQ(ORVLinuxSettings::keychainBackend(), Backend::File);
  // A second set after a reset is undone by the next reset as well.
  ORVLinuxSettings::setKeychainBackend(Backend::Auto);
  EXPECT_EQ(ORVLinuxSettings::keychainBackend(), Backend::Auto);
  ORVSettings::reset();
  EXPECT_EQ(ORVLinuxSettings::keychainBackend(), Backend::File);
}

TEST_F(ORVLinuxSettingsTest, KeychainFolderComesFromTheSetterOverTheEnvironmentOverTheDataFolder) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // An XDG_DATA_HOME of /data gives /data/OrvaneGameEngineKit/keychain. When it is unset or not
  // absolute, fallback stays empty and only the end of the path is checked below.
  const std::string fallback =
      dataHome && *dataHome == '/' ? std::string(dataHome) + "/OrvaneGameEngineKit/keychain" : "";
  if (!fallback.empty()) {
    EXPECT_EQ(ORVLinuxSettings::keychainDirectory(), fallback);
  }
  EXPECT_NE(ORVLinuxSettings::keychainDirectory().find("/OrvaneGameEngineKit/keychain"), std::string::npos);
  // Taken while the variable is still unset, so it can serve as the expected result for the values
  // that are ignored.
  const std::string defaultFolder = ORVLinuxSettings::keychainDirectory();

  struct Case {
    const char* env;
    std::string expected;
  } cases[] = {
      {"/srv/kiosk/keychain", "/srv/kiosk/keychain"},
      {"relative/keychain", defaultFolder},  // not an absolute path: ignored
      {"", defaultFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env);
    setenv("ORVANE_KEYCHAIN_DIR", c.env, 1);
    EXPECT_EQ(ORVLinuxSettings::keychainDirectory(), c.expected);
  }

  // The environment, the first setter call and the later one use different paths, so a result can
  // be traced to its source.
  setenv("ORVANE_KEYCHAIN_DIR", "/from/the/environment", 1);
  EXPECT_TRUE(ORVLinuxSettings::setKeychainDirectory("/set/by/the/host"));
  EXPECT_EQ(ORVLinuxSettings::keychainDirectory(), "/set/by/the/host");
  // None of these begins with a slash, and "~" is not expanded. A refused call returns false and
  // must leave the folder set earlier in force, not fall back to the environment's.
  for (const char* refused : {"", "keychain", "./keychain", "~/keychain"}) {
    EXPECT_FALSE(ORVLinuxSettings::setKeychainDirectory(std::string(refused))) << refused;
    EXPECT_EQ(ORVLinuxSettings::keychainDirectory(), "/set/by/the/host") << refused;
  }
  // None returns to the environment's, and so does a reset.
  EXPECT_TRUE(ORVLinuxSettings::setKeychainDirectory(std::nullopt));
  EXPECT_EQ(ORVLinuxSettings::keychainDirectory(), "/from/the/environment");
  // Sets a folder again after the nullopt call, so that the reset below has a setter value to
  // undo.
  EXPECT_TRUE(ORVLinuxSettings::setKeychainDirectory("/set/again"));
  ORVSettings::reset();
  EXPECT_EQ(ORVLinuxSettings::keychainDirectory(), "/from/the/environment");
}

}  // namespace
