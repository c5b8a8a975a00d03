// ORVQtKeychain: the keychain of the Qt backend, the OS's own (the Secret
// Service, the Windows Credential Store, the macOS Keychain) through QtKeychain.
//
// QtKeychain keeps one secret per name and cannot list them, so the items of
// one service live together as one record, JSON text (every item's account,
// accessibility and base64 value) under the name of the service, replaced
// whole by each change; a second record lists the services that hold items,
// for the queries that name none. Changes take a lock file in the user's
// runtime folder, so writers in several threads or processes never lose each
// other's items; reads take none (a record is replaced whole).
//
// QtKeychain's jobs finish through a Qt event loop, so they all run on one
// thread of the process's that only runs them; a call blocks its own thread,
// whichever it is (the GUI thread included), until the job ends there. A host
// that also runs QtKeychain jobs itself should expect them to queue behind
// the library's, which QtKeychain runs one at a time.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "orvane/ORVKeychain.h"
#include "util/ORVMutex.h"

class ORVQtKeychain : public ORVKeychain {
 public:
  // The QtKeychain service of the records of the library's items, and of their list.
  static constexpr const char* kRecordService = "com.orvane.GameEngineKit";
  static constexpr const char* kIndexService = "com.orvane.GameEngineKit.services";

  ORVQtKeychain();
  ~ORVQtKeychain() override;

  // True when QtKeychain reaches a keychain within `timeoutMs`: reading a name
  // that is not stored answers "not found" rather than an error. Where a
  // keychain stands on a session bus (Linux), false at once without a known
  // bus: D-Bus would start one of its own.
  static bool isAvailable(int timeoutMs = 5000);

  // Statuses: ORVErrSecNotAvailable when no keychain answers (or none within a
  // minute), ORVErrSecInteractionNotAllowed when it refuses access (a locked
  // keychain), ORVErrSecUserCanceled when the user refused, ORVErrSecIO for any
  // other failure of the keychain or of the lock file.
  int32_t addItem(const ORVKeychainQuery& attributes) override;
  int32_t copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) override;
  int32_t deleteItems(const ORVKeychainQuery& query) override;

 private:
  // Held across each read-modify-write, with the lock file for other processes.
  orv::Mutex writeMutex_;
};
