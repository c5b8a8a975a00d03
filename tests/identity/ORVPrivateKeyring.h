// A gnome-keyring daemon of the test program's own, for the tests of the
// keychains on the Secret Service: started, unlocked, before the first case on
// the private session bus the program runs under (dbus-run-session), with its
// keyrings in a scratch folder, and stopped after the last. Install it with
//   ::testing::AddGlobalTestEnvironment(new ORVPrivateKeyring);
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/ORVKeychainTestSupport.h"

// The keyring daemon of this test process, started before the first case and
// stopped after the last. Its keyrings and sockets live in a scratch folder
// (XDG_DATA_HOME, XDG_RUNTIME_DIR of this process and of its children).
class ORVPrivateKeyring : public ::testing::Environment {
 public:
  static constexpr const char kKeyringPassword[] = "orvane-test-keyring";

  // True when `name` has an owner on the session bus. Asks the bus itself, so
  // it never starts (activates) the service it asks about.
  static bool nameHasOwner(const char* name) {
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

  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(bus && *bus) << "this program runs under dbus-run-session";
    ASSERT_FALSE(nameHasOwner("org.freedesktop.secrets")) << "the session bus already has a Secret Service";
    scratch_ = std::make_unique<ORVScratchFolder>();
    ASSERT_FALSE(scratch_->path().empty());
    const std::string data = scratch_->path() + "/data";
    const std::string runtime = scratch_->path() + "/run";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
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
