// The in-memory keychain: a list of items under one lock.
#include "orvane/testing/ORVMemoryKeychain.h"

#include <algorithm>

ORVMemoryKeychain::ORVMemoryKeychain() = default;
ORVMemoryKeychain::~ORVMemoryKeychain() = default;

int32_t ORVMemoryKeychain::takeFailure(Operation operation) {
  auto it = failures_.find(operation);
  if (it == failures_.end()) return ORVErrSecSuccess;
  int32_t status = it->second;
  failures_.erase(it);
  return status;
}

int32_t ORVMemoryKeychain::addItem(const ORVKeychainQuery& attributes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (int32_t status = takeFailure(Operation::Add)) return status;
  if (int32_t status = attributes.validate()) return status;
  Item item;
  item.service = attributes.service.value_or("");
  item.account = attributes.account.value_or("");
  item.accessible = attributes.accessible.value_or(ORVKeychainAccessibility::AfterFirstUnlock);
  bool duplicate = std::any_of(items_.begin(), items_.end(), [&](const Item& existing) {
    return existing.service == item.service && existing.account == item.account;
  });
  if (duplicate) return ORVErrSecDuplicateItem;
  if (attributes.valueData) item.data = *attributes.valueData;
  items_.push_back(std::move(item));
  return ORVErrSecSuccess;
}

int32_t ORVMemoryKeychain::copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (int32_t status = takeFailure(Operation::CopyMatching)) return status;
  if (int32_t status = query.validate()) return status;
  if (query.matchLimit == ORVKeychainMatchLimit::All) return ORVErrSecParam;
  for (const Item& item : items_) {
    if (!query.matches(item.service, item.account, item.accessible)) continue;
    if (query.returnData && result) *result = item.data;
    return ORVErrSecSuccess;
  }
  return ORVErrSecItemNotFound;
}

int32_t ORVMemoryKeychain::deleteItems(const ORVKeychainQuery& query) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (int32_t status = takeFailure(Operation::Delete)) return status;
  if (int32_t status = query.validate()) return status;
  auto kept = std::remove_if(items_.begin(), items_.end(), [&](const Item& item) {
    return query.matches(item.service, item.account, item.accessible);
  });
  if (kept == items_.end()) return ORVErrSecItemNotFound;
  items_.erase(kept, items_.end());
  return ORVErrSecSuccess;
}

void ORVMemoryKeychain::failNext(Operation operation, int32_t status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status == ORVErrSecSuccess) return;
  failures_[operation] = status;
}

std::vector<ORVMemoryKeychain::Item> ORVMemoryKeychain::items() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_;
}

void ORVMemoryKeychain::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  items_.clear();
  failures_.clear();
}
