// The Linux desktop backend's settings, returned to the environment with the core's.
#include "orvane/linux/ORVLinuxSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ORVBackendHooks.h"
#include "platform/securestore/ORVFileKeychain.h"
#include "util/ORVMutex.h"

namespace {

// What the host set, under its lock.
struct LinuxSettings {
  orv::Mutex mutex;
  // Empty means the host set nothing and the environment decides, which differs from holding Auto.
  std::optional<ORVLinuxSettings::KeychainBackend> keychainBackend ORV_GUARDED_BY(mutex);
  std::optional<std::string> keychainDirectory ORV_GUARDED_BY(mutex);
};

// Created on first use and never deleted, so the reset hook and late callers can use it even while
// the process is exiting.
LinuxSettings& sharedLinuxSettings() {
  static auto* settings = new LinuxSettings;
  return *settings;
}

// Only a value set here needs undoing: ORVSettings::reset() clears it from then on.
void registerReset() {
  // Both setters come through here, and the flag keeps repeated sets from adding a second hook.
  static std::once_flag registered;
  std::call_once(registered, [] {
    orv::addSettingsReset([] {
      LinuxSettings& settings = sharedLinuxSettings();
      orv::MutexLock lock(&settings.mutex);
      settings.keychainBackend.reset();
      settings.keychainDirectory.reset();
    });
  });
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

}  // namespace

ORVLinuxSettings::KeychainBackend ORVLinuxSettings::keychainBackend() {
  {
    LinuxSettings& settings = sharedLinuxSettings();
    orv::MutexLock lock(&settings.mutex);
    // The lock covers only the host's value; the environment is read after it is released, and
    // afresh on each call.
    if (settings.keychainBackend) return *settings.keychainBackend;
  }
  const char* value = std::getenv("ORVANE_KEYCHAIN");
  const std::string env = value ? value : "";
  if (env == "secret-service") return KeychainBackend::SecretService;
  if (env == "file") return KeychainBackend::File;
  return KeychainBackend::Auto;
}

void ORVLinuxSettings::setKeychainBackend(KeychainBackend backend) {
  // Registered before the lock is taken, so addSettingsReset is not called with settings.mutex
  // held, the mutex the hook itself locks.
  registerReset();
  LinuxSettings& settings = sharedLinuxSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.keychainBackend = backend;
}

std::string ORVLinuxSettings::keychainDirectory() {
  {
    LinuxSettings& settings = sharedLinuxSettings();
    orv::MutexLock lock(&settings.mutex);
    if (settings.keychainDirectory) return *settings.keychainDirectory;
  }
  const char* value = std::getenv("ORVANE_KEYCHAIN_DIR");
  // An unset, empty or relative value falls through to the file store's default folder.
  if (value && isAbsolutePath(value)) return value;
  return ORVFileKeychain::defaultDirectory();
}

bool ORVLinuxSettings::setKeychainDirectory(std::optional<std::string> directory) {
  // A refused path leaves the earlier setting in place. None passes this check and clears the
  // setting, so the environment decides again.
  if (directory && !isAbsolutePath(*directory)) return false;
  registerReset();
  LinuxSettings& settings = sharedLinuxSettings();
  orv::MutexLock lock(&settings.mutex);
  settings.keychainDirectory = std::move(directory);
  return true;
}
