// ORVKeychain: the platform's secure store for small items, as the library
// uses it: generic-password items found by class, service and account.
//
// Its three operations mirror the item functions of a phone keychain (add,
// copy-matching, delete): each takes an attribute set (ORVKeychainQuery) and
// answers a 32-bit status, 0 for success and one of the ORVErrSec* values
// below otherwise. The non-zero values are those a phone developer knows from
// the Security framework, so that a status in a message reads the same on
// every platform. A host on another OS implements this interface and hands it
// out from ORVPlatform::keychain().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVDefines.h"

// --- statuses
inline constexpr int32_t ORVErrSecSuccess = 0;
// The operation is not supported by this keychain.
inline constexpr int32_t ORVErrSecUnimplemented = -4;
// Reading or writing the backing store failed.
inline constexpr int32_t ORVErrSecIO = -36;
// The attribute set is not acceptable (no item class, a text that is not UTF-8, ...).
inline constexpr int32_t ORVErrSecParam = -50;
// Memory could not be allocated.
inline constexpr int32_t ORVErrSecAllocate = -108;
// The user (or the absence of one) dismissed a prompt the keychain needed.
inline constexpr int32_t ORVErrSecUserCanceled = -128;
// No keychain is available (no service answers, no store can be opened).
inline constexpr int32_t ORVErrSecNotAvailable = -25291;
// An item with the same class, service and account already exists.
inline constexpr int32_t ORVErrSecDuplicateItem = -25299;
// No item matches the query.
inline constexpr int32_t ORVErrSecItemNotFound = -25300;
// The keychain is locked and may not ask the user to unlock it.
inline constexpr int32_t ORVErrSecInteractionNotAllowed = -25308;
// The stored data could not be decoded.
inline constexpr int32_t ORVErrSecDecode = -26275;

// --- attribute values
enum class ORVKeychainItemClass { GenericPassword };
// When an item may be read. Platforms without such lock states keep the
// value as an attribute of the item and match on it.
enum class ORVKeychainAccessibility { WhenUnlocked, AfterFirstUnlock };
enum class ORVKeychainMatchLimit { One, All };

// The attribute set of one keychain call: the attributes that find (or, for
// add, make) an item, plus what the call is asked to return. An absent
// attribute matches every value. A plain value: copy it and add entries freely.
struct ORV_EXPORT ORVKeychainQuery {
  std::optional<ORVKeychainItemClass> itemClass;
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<ORVKeychainAccessibility> accessible;
  // The item's value; read by add only.
  std::optional<std::vector<uint8_t>> valueData;
  // Read by copy-matching only: whether to hand back the value, and how many
  // items to find (absent means one).
  bool returnData = false;
  std::optional<ORVKeychainMatchLimit> matchLimit;

  // True when an item of the generic-password class with these attributes is
  // found by this query: every attribute the query holds equals the item's.
  bool matches(const std::string& itemService, const std::string& itemAccount,
               ORVKeychainAccessibility itemAccessible) const;

  // The status every keychain answers for this query before it looks at its
  // store: ORVErrSecParam when the item class is absent, or when the service or
  // the account is not UTF-8 text free of NUL characters; else ORVErrSecSuccess.
  int32_t validate() const;
};

// The keychain the library uses. Every operation may be called from any
// thread, runs on the calling thread and blocks it until the store answers.
class ORV_EXPORT ORVKeychain {
 public:
  virtual ~ORVKeychain();

  // Adds one item: class, service and account from `attributes` (an absent
  // service or account is the empty string), its accessibility (absent means
  // after first unlock) and its value data (absent means no bytes). Answers 0
  // when the item was stored, ORVErrSecDuplicateItem when an item with the same
  // service and account exists (it is left unchanged), or another status.
  virtual int32_t addItem(const ORVKeychainQuery& attributes) = 0;

  // Finds the first item that `query` matches. When `query.returnData` is set
  // and `result` is not null, stores the item's value data in *result; else
  // *result is untouched. Answers 0 when an item was found,
  // ORVErrSecItemNotFound when none matches, ORVErrSecParam for a match limit
  // of All (this interface hands back one item at most), or another status.
  virtual int32_t copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) = 0;

  // Deletes every item that `query` matches. Answers 0 when at least one item
  // was deleted, ORVErrSecItemNotFound when none matched, or another status.
  virtual int32_t deleteItems(const ORVKeychainQuery& query) = 0;
};
