// The Linux backend's settings: setter over environment over default, and
// ORVSettings::reset() returning them to the environment.
#include "orvane/linux/ORVLinuxSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "orvane/ORVSettings.h"

namespace {

using Backend = ORVLinuxSettings::KeychainBackend;

class ORVLinuxSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ORVANE_KEYCHAIN");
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
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    if (c.env) setenv("ORVANE_KEYCHAIN", c.env, 1); else unsetenv("ORVANE_KEYCHAIN");
    EXPECT_EQ(ORVLinuxSettings::keychainBackend(), c.expected);
  }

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

}  // namespace
