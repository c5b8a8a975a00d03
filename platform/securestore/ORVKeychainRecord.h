// ORVKeychainRecord: the stored form of one service's items, for the stores
// that keep a service's items together as one text: the file keychain (one
// file a service) and the Qt keychain (one QtKeychain secret a service).
//
// The text is compact JSON with its members in name order:
//   {"format":"orvane-keychain","items":[{"accessible":"afterFirstUnlock",
//    "account":"...","data":"<base64>"}, ...],"service":"...","version":1}
// The member of each item's base64 value is "data" in files and "value" in
// QtKeychain secrets: each store reads what its earlier versions wrote.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVKeychain.h"

struct ORVKeychainRecord {
  // The member that holds each item's base64 value.
  enum class ValueMember {
    kData,   // "data": the file keychain's files
    kValue,  // "value": the Qt keychain's secrets
  };

  struct Item {
    std::string account;
    ORVKeychainAccessibility accessible = ORVKeychainAccessibility::AfterFirstUnlock;
    std::vector<uint8_t> data;
  };

  std::string service;
  std::vector<Item> items;

  // The record's text. Service and accounts must be UTF-8 (as
  // ORVKeychainQuery::validate() checks); throws only when memory runs out.
  std::string encode(ValueMember valueMember) const;

  // The record `text` holds, or none when it is not a whole record of this
  // form: not JSON, another format or version, any member missing or of
  // another type, an unknown accessibility, a value that is not padded
  // base64, or an account twice. Throws only when memory runs out.
  static std::optional<ORVKeychainRecord> decode(const std::string& text, ValueMember valueMember);
};
