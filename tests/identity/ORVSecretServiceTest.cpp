// The device identity on a real Secret Service: a gnome-keyring daemon that
// this program starts (ORVPrivateKeyring), unlocked, on the private session
// bus it runs under (dbus-run-session), with its keyrings in a scratch folder. Runs the shared
// keychain and string-store cases against it, then the process-level ones:
// the install identifier survives a restart, and the default platform picks
// the Secret Service when one answers.
#include <gio/gio.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "identity/ORVUUIDHelper.h"
#include "tests/identity/ORVPrivateKeyring.h"
#include "tests/identity/ORVProbeProcess.h"
#include "tests/support/ORVKeyChainStoreCases.h"
#include "tests/support/ORVKeychainContract.h"

namespace {

namespace fs = std::filesystem;

const auto* const keyring = ::testing::AddGlobalTestEnvironment(new ORVPrivateKeyring);

}  // namespace

INSTANTIATE_TEST_SUITE_P(Real, ORVKeychainContractTest, ::testing::Values(secretServiceKeychainBackend()),
                         keychainBackendName);
INSTANTIATE_TEST_SUITE_P(Real, ORVKeyChainStoreCasesTest, ::testing::Values(secretServiceKeychainBackend()),
                         keychainBackendName);

namespace {

constexpr const char kAppId[] = "com.orvane.probe";

int storedIdentifiers() {
  ORVKeychainQuery query;
  query.itemClass = ORVKeychainItemClass::GenericPassword;
  query.service = kAppId;
  query.account = ORVUUIDHelper::kDeviceUUIDKey;
  return ORVSecretServiceKeychain::countMatching(query);
}

TEST(ORVSecretServiceProcessTest, InstallIdentifierSurvivesARestart) {
  const ORVEnvironmentChanges environment = {{"ORVANE_KEYCHAIN", std::string("secret-service")}};
  ORVProbeResult first = runProbe({"--app-id", kAppId, "device-uuid"}, environment);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_THAT(first.lastLine(), ::testing::MatchesRegex("[0-9A-F]{32}"));
  ORVProbeResult second = runProbe({"--app-id", kAppId, "device-uuid"}, environment);
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.lastLine(), first.lastLine());
  EXPECT_EQ(second.out, second.lastLine() + "\n");
  EXPECT_EQ(storedIdentifiers(), 1);
}

TEST(ORVSecretServiceProcessTest, DefaultPlatformPicksTheSecretServiceWhenOneAnswers) {
  EXPECT_TRUE(ORVSecretServiceKeychain::isAvailable());
  ORVProbeResult run = runProbe({"--app-id", kAppId, "device-uuid"}, {{"ORVANE_KEYCHAIN", std::nullopt}});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(storedIdentifiers(), 1);
  EXPECT_FALSE(fs::exists(ORVPrivateKeyring::dataHome() + "/OrvaneGameEngineKit"));
}

// Locks the default collection through the service (locking needs no prompt).
bool lockDefaultCollection() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  bool locked = false;
  GVariant* alias = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                "org.freedesktop.Secret.Service", "ReadAlias",
                                                g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (alias) {
    const gchar* path = nullptr;
    g_variant_get(alias, "(&o)", &path);
    const gchar* paths[] = {path};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
        g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), G_VARIANT_TYPE("(aoo)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, nullptr);
    if (reply) {
      locked = true;
      g_variant_unref(reply);
    }
    g_variant_unref(alias);
  }
  g_object_unref(bus);
  return locked;
}

TEST(ORVSecretServiceLockTest, LockedKeychainAnswersInteractionNotAllowedWithoutAPrompt) {
  ORVSecretServiceKeychain keychain;
  ORVKeychainQuery item;
  item.itemClass = ORVKeychainItemClass::GenericPassword;
  item.service = kAppId;
  item.account = "kept";
  ORVKeychainQuery withData = item;
  withData.valueData = std::vector<uint8_t>{'v'};
  ASSERT_EQ(keychain.addItem(withData), ORVErrSecSuccess);
  ASSERT_TRUE(lockDefaultCollection());

  // Unlocking would need the user: every call answers at once instead.
  std::vector<uint8_t> data;
  ORVKeychainQuery read = item;
  read.returnData = true;
  EXPECT_EQ(keychain.copyMatching(read, &data), ORVErrSecInteractionNotAllowed);
  EXPECT_EQ(keychain.deleteItems(item), ORVErrSecInteractionNotAllowed);
  ORVKeychainQuery other = withData;
  other.account = "new";
  EXPECT_EQ(keychain.addItem(other), ORVErrSecInteractionNotAllowed);
  EXPECT_EQ(ORVSecretServiceKeychain::countMatching(item), 1);  // the delete removed nothing
  EXPECT_TRUE(data.empty());
}

}  // namespace
