// The in-memory keychain: a list of items under one lock.
#include "orvane/testing/ORVMemoryKeychain.h"

#include <algorithm>
#include <map>

#include "util/ORVMutex.h"

// Every method of the class that touches this state holds the mutex for its whole body, so the
// failure check, the validation and the change to the list happen as one step for other threads.
struct ORVMemoryKeychain::Locked {
  // Takes the pending failure of `operation`, or 0 when there is none.
  int32_t takeFailure(Operation operation) ORV_REQUIRES(mutex) {
    auto it = failures.find(operation);
    if (it == failures.end()) return ORVErrSecSuccess;
    int32_t status = it->second;
    // Erasing the entry makes a failure answer a single call; the next call of the same operation
    // runs normally.
    failures.erase(it);
    return status;
  }

  orv::Mutex mutex;
  std::vector<Item> items ORV_GUARDED_BY(mutex);
  std::map<Operation, int32_t> failures ORV_GUARDED_BY(mutex);
};

ORVMemoryKeychain::ORVMemoryKeychain() : locked_(std::make_unique<Locked>()) {}
ORVMemoryKeychain::~ORVMemoryKeychain() = default;

int32_t ORVMemoryKeychain::addItem(const ORVKeychainQuery& attributes) {
  orv::MutexLock lock(&locked_->mutex);
  // The pending failure is taken before validation, so even a malformed query uses it up.
  if (int32_t status = locked_->takeFailure(Operation::Add)) return status;
  if (int32_t status = attributes.validate()) return status;
  Item item;
  item.service = attributes.service.value_or("");
  item.account = attributes.account.value_or("");
  item.accessible = attributes.accessible.value_or(ORVKeychainAccessibility::AfterFirstUnlock);
  // Service and account alone identify an item: adding the same pair with a different
  // accessibility is still a duplicate.
  bool duplicate = std::any_of(locked_->items.begin(), locked_->items.end(), [&](const Item& existing) {
    return existing.service == item.service && existing.account == item.account;
  });
  if (duplicate) return ORVErrSecDuplicateItem;
  // Without valueData the item is still stored, with empty data.
  if (attributes.valueData) item.data = *attributes.valueData;
  locked_->items.push_back(std::move(item));
  return ORVErrSecSuccess;
}

int32_t ORVMemoryKeychain::copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) {
  orv::MutexLock lock(&locked_->mutex);
  if (int32_t status = locked_->takeFailure(Operation::CopyMatching)) return status;
  if (int32_t status = query.validate()) return status;
  // The result holds one item's bytes, so a request for all matches is refused.
  if (query.matchLimit == ORVKeychainMatchLimit::All) return ORVErrSecParam;
  for (const Item& item : locked_->items) {
    if (!query.matches(item.service, item.account, item.accessible)) continue;
    // With several matches, the earliest added one answers. The result is left untouched when the
    // query doesn't ask for data, which makes such a call an existence check.
    if (query.returnData && result) *result = item.data;
    return ORVErrSecSuccess;
  }
  return ORVErrSecItemNotFound;
}

int32_t ORVMemoryKeychain::deleteItems(const ORVKeychainQuery& query) {
  orv::MutexLock lock(&locked_->mutex);
  if (int32_t status = locked_->takeFailure(Operation::Delete)) return status;
  if (int32_t status = query.validate()) return status;
  auto kept = std::remove_if(locked_->items.begin(), locked_->items.end(), [&](const Item& item) {
    return query.matches(item.service, item.account, item.accessible);
  });
  // remove_if returns the end when nothing matched; otherwise every match is erased, not just the
  // first.
  if (kept == locked_->items.end()) return ORVErrSecItemNotFound;
  locked_->items.erase(kept, locked_->items.end());
  return ORVErrSecSuccess;
}

void ORVMemoryKeychain::failNext(Operation operation, int32_t status) {
  orv::MutexLock lock(&locked_->mutex);
  // Zero means "no failure" to takeFailure, so it isn't stored; an earlier pending failure stays
  // in place.
  if (status == ORVErrSecSuccess) return;
  locked_->failures[operation] = status;
}

std::vector<ORVMemoryKeychain::Item> ORVMemoryKeychain::items() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->items;
}

void ORVMemoryKeychain::clear() {
  orv::MutexLock lock(&locked_->mutex);
  locked_->items.clear();
  locked_->failures.clear();
}
