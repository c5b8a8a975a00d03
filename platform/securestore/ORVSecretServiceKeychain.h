// ORVSecretServiceKeychain: the Linux desktop keychain, the Secret Service
// (gnome-keyring, KeePassXC, KWallet ...) on the session bus, through libsecret.
//
// Every item of the library carries one schema, "com.orvane.GameEngineKit.GenericPassword",
// with the attributes "service", "account" and "accessible"; its secret is the
// value data (labelled text/plain). Items go into the default collection.
// Operations block the calling thread for the D-Bus round trips, and never
// prompt: a locked collection or item answers ORVErrSecInteractionNotAllowed,
// as a phone's keychain does for an item that its lock state keeps closed.
#pragma once

#include <string>
#include <vector>

#include "orvane/ORVKeychain.h"

class ORVSecretServiceKeychain : public ORVKeychain {
 public:
  // The schema name that marks the library's items.
  static constexpr const char* kSchemaName = "com.orvane.GameEngineKit.GenericPassword";

  ORVSecretServiceKeychain();
  ~ORVSecretServiceKeychain() override;

  // True when a Secret Service answers on the session bus of this process
  // within `timeoutMs`. Never starts a session bus (no autolaunch): without a
  // bus address in the environment or a bus socket in the runtime folder the
  // answer is false at once.
  static bool isAvailable(int timeoutMs = 3000);

  // Statuses: ORVErrSecNotAvailable when no Secret Service answers (or it has
  // no default collection to add to), ORVErrSecInteractionNotAllowed when the
  // collection or the matching items are locked, ORVErrSecIO for any other
  // failure of the service.
  int32_t addItem(const ORVKeychainQuery& attributes) override;
  int32_t copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) override;
  int32_t deleteItems(const ORVKeychainQuery& query) override;

  // The number of the library's items that `query` matches (class, service,
  // account and accessibility are read): lets a test see how many items a key has.
  // Answers -1 when the service cannot be searched.
  static int countMatching(const ORVKeychainQuery& query);
};
