// ORVLinuxSettings: the settings of the Linux desktop backend alone. Like
// ORVSettings, a value set here wins over the environment, which wins over
// the default, and ORVSettings::reset() returns them to the environment.
#pragma once

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVLinuxSettings {
 public:
  // Which keychain the Linux desktop backend uses (ORVANE_KEYCHAIN: "auto",
  // "secret-service" or "file"): auto picks the Secret Service when one answers
  // on the session bus, else the private file store.
  enum class KeychainBackend { Auto, SecretService, File };
  static KeychainBackend keychainBackend();
  static void setKeychainBackend(KeychainBackend backend);
};
