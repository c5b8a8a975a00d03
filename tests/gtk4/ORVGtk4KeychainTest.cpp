// The GTK 4 product's keychains on real stores: the Secret Service of a
// gnome-keyring daemon this program starts (ORVPrivateKeyring) on the private
// session bus it runs under (dbus-run-session), and the private file store.
// They are the GTK 3 product's: the same items, so an install id survives a
// host's move from one GTK to the other, which the identity probe built on
// each product shows (separate processes: the two GTKs cannot share one).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/identity/ORVPrivateKeyring.h"
#include "tests/identity/ORVProbeProcess.h"
#include "tests/support/ORVKeyChainStoreCases.h"
#include "tests/support/ORVKeychainContract.h"

namespace {

const auto* const keyring = ::testing::AddGlobalTestEnvironment(new ORVPrivateKeyring);

}  // namespace

INSTANTIATE_TEST_SUITE_P(Gtk4, ORVKeychainContractTest,
                         ::testing::Values(secretServiceKeychainBackend(), fileKeychainBackend()),
                         keychainBackendName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVKeyChainStoreCasesTest,
                         ::testing::Values(secretServiceKeychainBackend(), fileKeychainBackend()),
                         keychainBackendName);

namespace {

// Each probe finds the identifier the other product's probe stored.
TEST(ORVGtk4IdentityMoveTest, TheInstallIdentifierSurvivesAMoveBetweenTheGtkProducts) {
  struct Case {
    const char* keychain;
    const char* appId;
    const char* firstProbe;
    const char* secondProbe;
  } cases[] = {
      {"secret-service", "com.orvane.move.up.secret", ORVANE_GTK3_IDENTITY_PROBE, ORVANE_IDENTITY_PROBE},
      {"secret-service", "com.orvane.move.down.secret", ORVANE_IDENTITY_PROBE, ORVANE_GTK3_IDENTITY_PROBE},
      {"file", "com.orvane.move.up.file", ORVANE_GTK3_IDENTITY_PROBE, ORVANE_IDENTITY_PROBE},
      {"file", "com.orvane.move.down.file", ORVANE_IDENTITY_PROBE, ORVANE_GTK3_IDENTITY_PROBE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keychain) + " " + c.appId);
    const ORVEnvironmentChanges environment = {{"ORVANE_KEYCHAIN", std::string(c.keychain)}};
    ORVProbeResult first = runProbe({"--app-id", c.appId, "device-uuid"}, environment, c.firstProbe);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_THAT(first.lastLine(), ::testing::MatchesRegex("[0-9A-F]{32}"));
    ORVProbeResult second = runProbe({"--app-id", c.appId, "device-uuid"}, environment, c.secondProbe);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(second.lastLine(), first.lastLine());
  }
}

}  // namespace
