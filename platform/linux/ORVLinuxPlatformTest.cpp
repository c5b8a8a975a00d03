// The Linux desktop backend's platform: the rules every desktop platform
// follows, and its identity from GLib.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/ORVLinuxPlatform.h"
#include "platform/securestore/ORVSecretServiceKeychain.h"
#include "tests/support/ORVPlatformContract.h"

namespace {

ORVPlatformBackend linuxPlatformBackend() {
  return {
      "Linux", [] { return std::make_shared<ORVLinuxPlatform>(); },
      [](ORVPlatform& platform) { return dynamic_cast<ORVLinuxPlatform*>(&platform) != nullptr; },
      [](ORVKeychain& keychain) { return dynamic_cast<ORVSecretServiceKeychain*>(&keychain) != nullptr; }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Linux, ORVPlatformContractTest, ::testing::Values(linuxPlatformBackend()),
                         platformBackendName);

namespace {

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

}  // namespace
