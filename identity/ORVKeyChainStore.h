// ORVKeyChainStore: short text values kept in the platform's keychain, one
// generic-password item per key in the application's own service.
//
// Class operations only; the one state is the cached service name. Each
// operation goes straight to ORVPlatform::current()->keychain() on the
// calling thread and blocks it for the keychain call. Failures show as false
// or none, plus one message on standard output (not the logger): "SecItemAdd
// error, status: ...", "SecItemCopyMatching error, status: ..." or
// "SecItemDelete error, status: ...", with the status written three ways
// ("%ld %08lX %4.4s": decimal, hexadecimal of the machine word, and its four
// bytes as characters, least significant first, up to a zero byte, padded
// with blanks on the left to four columns).
#pragma once

#include <optional>
#include <string>

#include "orvane/ORVKeychain.h"

class ORVKeyChainStore {
 public:
  ORVKeyChainStore() = delete;

  // The service of every item: the host's ORVSettings::applicationIdentifier()
  // when set, else the platform's application identifier, or "" when it has
  // none. Worked out on the first call and fixed for the process; that call
  // says the service in one INFO line.
  static std::string defaultService();

  // A new attribute set for `key`: class generic password, service
  // defaultService(), account `key`, accessible after first unlock. The
  // caller owns it and may add entries.
  static ORVKeychainQuery getKeychainQuery(const std::string& key);

  // Replaces the value under `key` with `value` (UTF-8): deletes whatever the
  // key held (silently), then adds the new item. Answers true when the add
  // succeeded; on failure writes the SecItemAdd message, and the earlier value
  // is gone all the same.
  static bool setString(const std::string& value, const std::string& key);

  // The value under `key`; none when the keychain answers a failure (a
  // missing item included), with the SecItemCopyMatching message, or when the
  // stored bytes are not UTF-8 (without a message).
  static std::optional<std::string> stringForKey(const std::string& key);

  // Deletes the value under `key`. Answers true when an item was deleted; on
  // failure (a missing item included) writes the SecItemDelete message.
  static bool deleteKey(const std::string& key);
};
