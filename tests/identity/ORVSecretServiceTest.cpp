// The device identity on a real Secret Service: a gnome-keyring daemon that
// this program starts, unlocked, on the private session bus it runs under
// (dbus-run-session), with its keyrings in a scratch folder. Runs the shared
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

#include "identity/ORVKeyChainStoreCases.h"
#include "identity/ORVUUIDHelper.h"
#include "platform/securestore/ORVKeychainContract.h"
#include "tests/identity/ORVProbeProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kKeyringPassword[] = "orvane-test-keyring";

// True when `name` has an owner on the session bus. Asks the bus itself, so
// it never starts (activates) the service it asks about.
bool nameHasOwner(const char* name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The keyring daemon of this test process, started before the first case and
// stopped after the last. Its keyrings and sockets live in a scratch folder
// (XDG_DATA_HOME, XDG_RUNTIME_DIR of this process and of its children).
class PrivateKeyring : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "this program runs under dbus-run-session";
    ASSERT_FALSE(nameHasOwner("org.freedesktop.secrets")) << "the session bus already has a Secret Service";
    scratch_ = std::make_unique<ORVScratchFolder>();
    ASSERT_FALSE(scratch_->path().empty());
    const std::string data = scratch_->path() + "/data";
    const std::string runtime = scratch_->path() + "/run";
    fs::create_directories(data);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    // --unlock reads the password of the login keyring from standard input,
    // creating the keyring when there is none; it then serves the default collection.
    gchar* argv[] = {const_cast<gchar*>("gnome-keyring-daemon"), const_cast<gchar*>("--foreground"),
                     const_cast<gchar*>("--unlock"), const_cast<gchar*>("--components=secrets"), nullptr};
    gint input = -1;
    GError* error = nullptr;
    gboolean started =
        g_spawn_async_with_pipes(nullptr, argv, nullptr,
                                 static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                          G_SPAWN_STDOUT_TO_DEV_NULL),
                                 nullptr, nullptr, &pid_, &input, nullptr, nullptr, &error);
    ASSERT_TRUE(started) << "cannot start gnome-keyring-daemon: " << (error ? error->message : "");
    ssize_t written = ::write(input, kKeyringPassword, sizeof kKeyringPassword - 1);
    ::close(input);
    ASSERT_EQ(written, static_cast<ssize_t>(sizeof kKeyringPassword - 1));

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!nameHasOwner("org.freedesktop.secrets")) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "gnome-keyring-daemon ended at start";
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "gnome-keyring-daemon did not come up";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
      pid_ = 0;
    }
    scratch_.reset();
  }

  static std::string dataHome() { return std::getenv("XDG_DATA_HOME"); }

 private:
  std::unique_ptr<ORVScratchFolder> scratch_;
  GPid pid_ = 0;
};

const auto* const keyring = ::testing::AddGlobalTestEnvironment(new PrivateKeyring);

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
  EXPECT_FALSE(fs::exists(PrivateKeyring::dataHome() + "/OrvaneGameEngineKit"));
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
