// The rules every keychain backend shares: which items a query finds, and
// which queries are refused before the store is touched.
#include "orvane/ORVKeychain.h"

#include "util/ORVUtf8.h"

namespace {

// Service and account travel as text in every backend (D-Bus strings, JSON),
// and a D-Bus string cannot hold NUL.
bool isKeychainText(const std::optional<std::string>& text) {
  return !text || (orv::isUtf8(*text) && text->find('\0') == std::string::npos);
}

}  // namespace

ORVKeychain::~ORVKeychain() = default;

bool ORVKeychainQuery::matches(const std::string& itemService, const std::string& itemAccount,
                               ORVKeychainAccessibility itemAccessible) const {
  return itemClass == ORVKeychainItemClass::GenericPassword && (!service || *service == itemService) &&
         (!account || *account == itemAccount) && (!accessible || *accessible == itemAccessible);
}

int32_t ORVKeychainQuery::validate() const {
  if (!itemClass) return ORVErrSecParam;
  if (!isKeychainText(service) || !isKeychainText(account)) return ORVErrSecParam;
  return ORVErrSecSuccess;
}
