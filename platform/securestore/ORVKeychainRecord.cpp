// The keychain record's JSON text, written and read in one place.
#include "platform/securestore/ORVKeychainRecord.h"

#include <glib.h>

#include <nlohmann/json.hpp>
#include <utility>

namespace {

// Turns a record into one JSON text and back, checking each part strictly on the way in. encode()
// puts each item through accessibilityName() and encodeBase64(); decode() undoes this with
// accessibilityFromName() and decodeBase64(), and returns nullopt at the first part that does not
// fit, so a caller gets a whole record or none. Both take the value member's name from
// memberName(), so a text that has items reads back only with the ValueMember it was written with.
constexpr const char kFormatName[] = "orvane-keychain";
constexpr int kFormatVersion = 1;

const char* memberName(ORVKeychainRecord::ValueMember member) {
  return member == ORVKeychainRecord::ValueMember::kData ? "data" : "value";
}

const char* accessibilityName(ORVKeychainAccessibility accessible) {
  return accessible == ORVKeychainAccessibility::WhenUnlocked ? "whenUnlocked" : "afterFirstUnlock";
}

std::optional<ORVKeychainAccessibility> accessibilityFromName(const std::string& name) {
  if (name == "afterFirstUnlock") return ORVKeychainAccessibility::AfterFirstUnlock;
  if (name == "whenUnlocked") return ORVKeychainAccessibility::WhenUnlocked;
  return std::nullopt;
}

std::string encodeBase64(const std::vector<uint8_t>& data) {
  // An empty vector's data() may be null; the empty text returned instead is what decodeBase64()
  // turns back into an empty vector.
  if (data.empty()) return "";
  gchar* encoded = g_base64_encode(data.data(), data.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

// GLib's decoder skips characters outside the alphabet, so a damaged text
// would decode to other bytes; check the form first.
std::optional<std::vector<uint8_t>> decodeBase64(const std::string& text) {
  // Padded base64 comes in groups of four: "dmFsdWU=" has 8 characters and passes, "dmFsdWU" has 7
  // and does not.
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=') {
      // '=' may stand only in the last two places: "dm==dWU=" stops at i = 2, as 4 < 8.
      if (i + 2 < text.size()) return std::nullopt;
      // From here on any character but '=' is refused, so "ab=c" fails at its last character.
      ++padding;
    } else if (padding || !(g_ascii_isalnum(c) || c == '+' || c == '/')) {
      return std::nullopt;
    }
  }
  if (text.empty()) return std::vector<uint8_t>{};
  gsize length = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &length);
  std::vector<uint8_t> data(bytes, bytes + length);
  g_free(bytes);
  return data;
}

// The string member `name` of `object`, or none when it is missing or not a string.
const std::string* stringMember(const nlohmann::json& object, const char* name) {
  auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return nullptr;
  return member->get_ptr<const std::string*>();
}

}  // namespace

std::string ORVKeychainRecord::encode(ValueMember valueMember) const {
  nlohmann::json list = nlohmann::json::array();
  for (const Item& item : items) {
    list.push_back({{"account", item.account},
                    {"accessible", accessibilityName(item.accessible)},
                    {memberName(valueMember), encodeBase64(item.data)}});
  }
  // nlohmann::json sorts an object's members by name, so the order given here does not reach the
  // text; the array keeps the items' order.
  nlohmann::json root = {
      {"format", kFormatName}, {"version", kFormatVersion}, {"service", service}, {"items", list}};
  return root.dump();
}

std::optional<ORVKeychainRecord> ORVKeychainRecord::decode(const std::string& text, ValueMember valueMember) {
  // Without exceptions a parse error yields a discarded value, which the object check below turns
  // away.
  nlohmann::json root = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return std::nullopt;
  const std::string* format = stringMember(root, "format");
  if (!format || *format != kFormatName) return std::nullopt;
  auto version = root.find("version");
  // Reading 64 bits keeps a large number such as 4294967297 from being cut down to 1.
  if (version == root.end() || !version->is_number_integer() || version->get<int64_t>() != kFormatVersion) {
    return std::nullopt;
  }
  const std::string* service = stringMember(root, "service");
  auto items = root.find("items");
  if (!service || items == root.end() || !items->is_array()) return std::nullopt;
  ORVKeychainRecord record;
  record.service = *service;
  for (const auto& entry : *items) {
    if (!entry.is_object()) return std::nullopt;
    const std::string* account = stringMember(entry, "account");
    const std::string* accessible = stringMember(entry, "accessible");
    const std::string* value = stringMember(entry, memberName(valueMember));
    if (!account || !accessible || !value) return std::nullopt;
    auto level = accessibilityFromName(*accessible);
    auto bytes = decodeBase64(*value);
    if (!level || !bytes) return std::nullopt;
    // Accounts are unique within a record, so a repeated one rejects the whole text rather than
    // picking a winner.
    for (const Item& earlier : record.items) {
      if (earlier.account == *account) return std::nullopt;
    }
    record.items.push_back({*account, *level, std::move(*bytes)});
  }
  return record;
}
