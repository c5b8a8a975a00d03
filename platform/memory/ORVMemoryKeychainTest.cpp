// The in-memory keychain: the shared rules, and the failures a test can ask of it.
#include "orvane/testing/ORVMemoryKeychain.h"
#include "tests/support/ORVKeychainContract.h"

INSTANTIATE_TEST_SUITE_P(Memory, ORVKeychainContractTest, ::testing::Values(memoryKeychainBackend()),
                         keychainBackendName);

namespace {

ORVKeychainQuery item(const std::string& account) {
  ORVKeychainQuery query;
  query.itemClass = ORVKeychainItemClass::GenericPassword;
  query.service = "svc";
  query.account = account;
  query.valueData = std::vector<uint8_t>{'v'};
  return query;
}

TEST(ORVMemoryKeychainTest, FailNextAnswersOnceForThatOperationOnly) {
  using Op = ORVMemoryKeychain::Operation;
  ORVMemoryKeychain keychain;
  std::vector<uint8_t> data;

  keychain.failNext(Op::Add, ORVErrSecInteractionNotAllowed);
  EXPECT_EQ(keychain.copyMatching(item("k"), &data), ORVErrSecItemNotFound);  // other operations unaffected
  EXPECT_EQ(keychain.addItem(item("k")), ORVErrSecInteractionNotAllowed);
  EXPECT_TRUE(keychain.items().empty());  // the failed add stored nothing
  EXPECT_EQ(keychain.addItem(item("k")), ORVErrSecSuccess);

  keychain.failNext(Op::CopyMatching, ORVErrSecDecode);
  keychain.failNext(Op::Delete, ORVErrSecIO);
  EXPECT_EQ(keychain.copyMatching(item("k"), &data), ORVErrSecDecode);
  EXPECT_EQ(keychain.deleteItems(item("k")), ORVErrSecIO);
  EXPECT_EQ(keychain.items().size(), 1u);  // the failed delete kept the item
  EXPECT_EQ(keychain.copyMatching(item("k"), &data), ORVErrSecSuccess);
  EXPECT_EQ(keychain.deleteItems(item("k")), ORVErrSecSuccess);
}

}  // namespace
