// The rules every keychain backend follows (ORVKeychain.h), as one
// parameterised suite. Each test program instantiates it for the backends it
// can reach:
//   INSTANTIATE_TEST_SUITE_P(File, ORVKeychainContractTest,
//                            ::testing::Values(fileKeychainBackend()), keychainBackendName);
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/ORVKeychainTestSupport.h"

class ORVKeychainContractTest : public ::testing::TestWithParam<ORVKeychainBackend> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    keychain_ = GetParam().make(folder_.path());
  }

  // The attributes of one item: generic password, `service`, `account`.
  static ORVKeychainQuery item(const std::string& service, const std::string& account) {
    ORVKeychainQuery query;
    query.itemClass = ORVKeychainItemClass::GenericPassword;
    query.service = service;
    query.account = account;
    return query;
  }

  int32_t add(const std::string& service, const std::string& account, std::vector<uint8_t> data,
              ORVKeychainAccessibility accessible = ORVKeychainAccessibility::AfterFirstUnlock) {
    ORVKeychainQuery query = item(service, account);
    query.accessible = accessible;
    query.valueData = std::move(data);
    return keychain_->addItem(query);
  }

  // The value data `query` finds, or none (with the status in *status).
  std::optional<std::vector<uint8_t>> copy(ORVKeychainQuery query, int32_t* status = nullptr) {
    query.returnData = true;
    query.matchLimit = ORVKeychainMatchLimit::One;
    std::vector<uint8_t> data;
    int32_t answer = keychain_->copyMatching(query, &data);
    if (status) *status = answer;
    if (answer != ORVErrSecSuccess) return std::nullopt;
    return data;
  }

  ORVScratchFolder folder_;
  std::shared_ptr<ORVKeychain> keychain_;
};
