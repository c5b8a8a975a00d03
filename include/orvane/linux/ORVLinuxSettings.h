// ORVLinuxSettings: the settings of the Linux desktop backend alone. Like
// ORVSettings, a value set here wins over the environment, which wins over
// the default, and ORVSettings::reset() returns them to the environment.
#pragma once

#include <optional>
#include <string>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVLinuxSettings {
 public:
  // Which keychain the Linux desktop backend uses (ORVANE_KEYCHAIN: "auto",
  // "secret-service" or "file"): auto picks the Secret Service when one answers
  // on the session bus, else the private file store.
  enum class KeychainBackend { Auto, SecretService, File };
  static KeychainBackend keychainBackend();
  static void setKeychainBackend(KeychainBackend backend);

  // The folder of the private file store (ORVANE_KEYCHAIN_DIR; default
  // $XDG_DATA_HOME/OrvaneGameEngineKit/keychain, that is
  // ~/.local/share/OrvaneGameEngineKit/keychain). It is made with mode 0700 on
  // the first write; a folder that is not this user's, or that another user can
  // write, or a link, is refused like the default one (every keychain call
  // answers ORVErrSecIO). Read once, when the platform first takes its keychain.
  // The folder must be an absolute path: the setter refuses another (answering
  // false and keeping the current one), and such an environment value is
  // ignored; none returns to the default.
  static std::string keychainDirectory();
  static bool setKeychainDirectory(std::optional<std::string> directory);
};
