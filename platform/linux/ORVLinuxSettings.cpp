// The Linux desktop backend's settings, returned to the environment with the core's.
#include "orvane/linux/ORVLinuxSettings.h"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ORVBackendHooks.h"

namespace {

std::mutex& linuxSettingsMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::optional<ORVLinuxSettings::KeychainBackend>& keychainOverride() {
  static auto* value = new std::optional<ORVLinuxSettings::KeychainBackend>;
  return *value;
}

}  // namespace

ORVLinuxSettings::KeychainBackend ORVLinuxSettings::keychainBackend() {
  std::lock_guard<std::mutex> lock(linuxSettingsMutex());
  if (keychainOverride()) return *keychainOverride();
  const char* value = std::getenv("ORVANE_KEYCHAIN");
  const std::string env = value ? value : "";
  if (env == "secret-service") return KeychainBackend::SecretService;
  if (env == "file") return KeychainBackend::File;
  return KeychainBackend::Auto;
}

void ORVLinuxSettings::setKeychainBackend(KeychainBackend backend) {
  // Only a value set here needs undoing: ORVSettings::reset() clears it from then on.
  static std::once_flag registered;
  std::call_once(registered, [] {
    orv::addSettingsReset([] {
      std::lock_guard<std::mutex> lock(linuxSettingsMutex());
      keychainOverride().reset();
    });
  });
  std::lock_guard<std::mutex> lock(linuxSettingsMutex());
  keychainOverride() = backend;
}
