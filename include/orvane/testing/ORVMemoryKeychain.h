// ORVMemoryKeychain: a keychain held in memory, for tests and for hosts that
// want the library to keep nothing on disk. It follows the same rules as the
// real backends (see ORVKeychain.h) and lets a test make the next call of one
// operation fail with a status of its choice.
// Every operation is safe to call from several threads at once.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvane/ORVKeychain.h"

class ORV_EXPORT ORVMemoryKeychain : public ORVKeychain {
 public:
  // One stored item, as a test inspects it.
  struct Item {
    std::string service;
    std::string account;
    ORVKeychainAccessibility accessible = ORVKeychainAccessibility::AfterFirstUnlock;
    std::vector<uint8_t> data;
  };
  enum class Operation { Add, CopyMatching, Delete };

  ORVMemoryKeychain();
  ~ORVMemoryKeychain() override;

  int32_t addItem(const ORVKeychainQuery& attributes) override;
  int32_t copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) override;
  int32_t deleteItems(const ORVKeychainQuery& query) override;

  // The next call of `operation` answers `status` without touching the items
  // (once); later calls behave normally again. A status of 0 is ignored.
  void failNext(Operation operation, int32_t status);
  // Every stored item, in the order they were added.
  std::vector<Item> items() const;
  // Removes every item and every pending failure.
  void clear();

 private:
  struct Locked;  // the items and the pending failures, under their lock
  const std::unique_ptr<Locked> locked_;
};
