// The keychain string store: builds the attribute sets, makes the keychain
// calls and writes the failure messages.
#include "identity/ORVKeyChainStore.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "logging/ORVLog.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "util/ORVMutex.h"
#include "util/ORVUtf8.h"

namespace {
constexpr const char orvLogClass[] = "ORVKeyChainStore";

// The default service, set once, on the first defaultService().
struct ServiceCache {
  orv::Mutex mutex;
  std::optional<std::string> service ORV_GUARDED_BY(mutex);
};

ServiceCache& serviceCache() {
  static auto* cache = new ServiceCache;
  return *cache;
}

// A status as "%ld %08lX %4.4s" shows it: widened with its sign to a machine
// word, that word's bits in hexadecimal, and the status's four bytes, least
// significant first (a zero byte ends the text; printf pads it to four columns).
struct StatusFields {
  long decimal;
  unsigned long hexadecimal;
  char bytes[4];
};

StatusFields statusFields(int32_t status) {
  StatusFields fields{};
  fields.decimal = status;
  fields.hexadecimal = static_cast<unsigned long>(fields.decimal);
  const auto bits = static_cast<uint32_t>(status);
  for (int i = 0; i < 4; ++i) fields.bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFFu);
  return fields;
}

// The messages are flushed at once: they are the only trace of a failure,
// and must not wait in a buffer behind a crash or a later write to the fd.
void reportAddFailure(int32_t status) {
  StatusFields f = statusFields(status);
  std::printf("SecItemAdd error, status: %ld %08lX %4.4s\n", f.decimal, f.hexadecimal, f.bytes);
  std::fflush(stdout);
}

void reportCopyMatchingFailure(int32_t status) {
  StatusFields f = statusFields(status);
  std::printf("SecItemCopyMatching error, status: %ld %08lX %4.4s \n", f.decimal, f.hexadecimal, f.bytes);
  std::fflush(stdout);
}

void reportDeleteFailure(int32_t status) {
  StatusFields f = statusFields(status);
  std::printf("SecItemDelete error, status: %ld %08lX %4.4s \n", f.decimal, f.hexadecimal, f.bytes);
  std::fflush(stdout);
}

bool isUtf8(const std::vector<uint8_t>& bytes) {
  return orv::isUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string ORVKeyChainStore::defaultService() {
  ServiceCache& cache = serviceCache();
  {
    orv::MutexLock lock(&cache.mutex);
    if (cache.service) return *cache.service;
  }
  // Asked without the lock; every caller gets the same answer, the first kept.
  std::optional<std::string> set = ORVSettings::applicationIdentifier();
  std::string service = set ? *set : ORVPlatform::current()->applicationIdentifier().value_or("");
  bool first = false;
  {
    orv::MutexLock lock(&cache.mutex);
    if (!cache.service) {
      cache.service = std::move(service);
      first = true;
    }
    service = *cache.service;
  }
  // Said once, so that a user can tell which items are this host's.
  if (first) {
    ORV_LOG_INFO("the keychain keeps this application's items under the service \"" + service + "\"" +
                 (set               ? " (set by the host)"
                  : service.empty() ? " (the application has no identifier)"
                                    : ""));
  }
  return service;
}

ORVKeychainQuery ORVKeyChainStore::getKeychainQuery(const std::string& key) {
  ORVKeychainQuery query;
  query.itemClass = ORVKeychainItemClass::GenericPassword;
  query.service = defaultService();
  query.account = key;
  query.accessible = ORVKeychainAccessibility::AfterFirstUnlock;
  return query;
}

bool ORVKeyChainStore::setString(const std::string& value, const std::string& key) {
  ORVKeychainQuery query = getKeychainQuery(key);
  // The platform is held for the whole call: its keychain lives as long as it does.
  std::shared_ptr<ORVPlatform> platform = ORVPlatform::current();
  ORVKeychain& store = platform->keychain();
  // Nothing to delete is the usual case, not a failure.
  store.deleteItems(query);
  query.valueData = std::vector<uint8_t>(value.begin(), value.end());
  int32_t status = store.addItem(query);
  if (status != ORVErrSecSuccess) reportAddFailure(status);
  return status == ORVErrSecSuccess;
}

std::optional<std::string> ORVKeyChainStore::stringForKey(const std::string& key) {
  ORVKeychainQuery query = getKeychainQuery(key);
  query.returnData = true;
  query.matchLimit = ORVKeychainMatchLimit::One;
  std::vector<uint8_t> data;
  std::shared_ptr<ORVPlatform> platform = ORVPlatform::current();
  int32_t status = platform->keychain().copyMatching(query, &data);
  if (status != ORVErrSecSuccess) {
    reportCopyMatchingFailure(status);
    return std::nullopt;
  }
  if (!isUtf8(data)) return std::nullopt;
  return std::string(data.begin(), data.end());
}

bool ORVKeyChainStore::deleteKey(const std::string& key) {
  ORVKeychainQuery query = getKeychainQuery(key);
  std::shared_ptr<ORVPlatform> platform = ORVPlatform::current();
  int32_t status = platform->keychain().deleteItems(query);
  if (status != ORVErrSecSuccess) reportDeleteFailure(status);
  return status == ORVErrSecSuccess;
}
