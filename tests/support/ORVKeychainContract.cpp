// The rules every keychain backend follows: items are found by class,
// service and account, one item per service and account, the statuses of the
// interface, and queries refused before the store is touched.
#include "tests/support/ORVKeychainContract.h"

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Copies each char as one byte, so text outside ASCII keeps its UTF-8 form. A literal ends at its
// first NUL on the way into std::string, so the binary case below lists its bytes instead.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

TEST_P(ORVKeychainContractTest, StoredValueComesBackByteForByte) {
  const struct {
    const char* account;
    Bytes data;
  } cases[] = {
      {"text", bytes("5F0C3E1A9B")},
      {"empty", {}},
      {"unicode", bytes("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")},
      {"binary", {0x00, 0xFF, 0xC3, 0x28, 0x0A, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    ASSERT_EQ(add("com.orvane.tests", c.account, c.data), ORVErrSecSuccess);
    // Starts at -1 so that the success checked below must have been written by the call. The empty
    // case must come back as a present value of zero bytes, not as none.
    int32_t status = -1;
    EXPECT_EQ(copy(item("com.orvane.tests", c.account), &status), c.data);
    EXPECT_EQ(status, ORVErrSecSuccess);
  }
}

TEST_P(ORVKeychainContractTest, SecondAddOfAnItemIsRefusedAndKeepsTheFirst) {
  ASSERT_EQ(add("com.orvane.tests", "key", bytes("first")), ORVErrSecSuccess);
  // The second add differs in value and accessibility, yet is a duplicate: the same service and
  // account are enough. The stored value is not replaced, so replacing one takes a delete first.
  EXPECT_EQ(add("com.orvane.tests", "key", bytes("second"), ORVKeychainAccessibility::WhenUnlocked),
            ORVErrSecDuplicateItem);
  EXPECT_EQ(copy(item("com.orvane.tests", "key")), bytes("first"));
  EXPECT_EQ(GetParam().count(*keychain_, "com.orvane.tests", "key"), 1);
}

TEST_P(ORVKeychainContractTest, MissingItemsAnswerItemNotFound) {
  int32_t status = 0;
  EXPECT_EQ(copy(item("com.orvane.tests", "never"), &status), std::nullopt);
  EXPECT_EQ(status, ORVErrSecItemNotFound);
  EXPECT_EQ(keychain_->deleteItems(item("com.orvane.tests", "never")), ORVErrSecItemNotFound);

  // Once deleted, an item must look like one never stored: both the copy and a second delete
  // answer item not found.
  ASSERT_EQ(add("com.orvane.tests", "once", bytes("v")), ORVErrSecSuccess);
  EXPECT_EQ(keychain_->deleteItems(item("com.orvane.tests", "once")), ORVErrSecSuccess);
  EXPECT_EQ(copy(item("com.orvane.tests", "once"), &status), std::nullopt);
  EXPECT_EQ(status, ORVErrSecItemNotFound);
  EXPECT_EQ(keychain_->deleteItems(item("com.orvane.tests", "once")), ORVErrSecItemNotFound);
}

TEST_P(ORVKeychainContractTest, ItemsAreFoundByServiceAndAccount) {
  const struct {
    const char* service;
    const char* account;
    const char* value;
  } stored[] = {
      {"com.orvane.a", "k1", "a1"},
      {"com.orvane.a", "k2", "a2"},
      {"com.orvane.b", "k1", "b1"},
      {"", "k1", "e1"},
  };
  // All four items are stored before any is read, so a backend that matched by service or account
  // alone would mix them up: k1 exists under three services, one of them the empty string, which
  // is a service of its own.
  for (const auto& s : stored) ASSERT_EQ(add(s.service, s.account, bytes(s.value)), ORVErrSecSuccess);
  for (const auto& s : stored) {
    SCOPED_TRACE(std::string(s.service) + "/" + s.account);
    EXPECT_EQ(copy(item(s.service, s.account)), bytes(s.value));
  }

  ASSERT_EQ(keychain_->deleteItems(item("com.orvane.a", "k1")), ORVErrSecSuccess);
  EXPECT_EQ(copy(item("com.orvane.a", "k1")), std::nullopt);
  for (const auto& s : stored) {
    if (std::string(s.service) == "com.orvane.a" && std::string(s.account) == "k1") continue;
    SCOPED_TRACE(std::string("after delete: ") + s.service + "/" + s.account);
    EXPECT_EQ(copy(item(s.service, s.account)), bytes(s.value));
  }
}

TEST_P(ORVKeychainContractTest, AbsentAttributesMatchEveryValue) {
  ASSERT_EQ(add("com.orvane.a", "k1", bytes("a1")), ORVErrSecSuccess);
  ASSERT_EQ(add("com.orvane.a", "k2", bytes("a2")), ORVErrSecSuccess);
  ASSERT_EQ(add("com.orvane.b", "k1", bytes("b1")), ORVErrSecSuccess);

  // No account is set, so one delete removes both k1 and k2 of this service.
  ORVKeychainQuery wholeService;
  wholeService.itemClass = ORVKeychainItemClass::GenericPassword;
  wholeService.service = "com.orvane.a";
  EXPECT_EQ(keychain_->deleteItems(wholeService), ORVErrSecSuccess);
  EXPECT_EQ(copy(item("com.orvane.a", "k1")), std::nullopt);
  EXPECT_EQ(copy(item("com.orvane.a", "k2")), std::nullopt);

  // No service is set. With the items of com.orvane.a gone, b1 is the only value left under k1, so
  // the expected answer is unambiguous.
  ORVKeychainQuery anyService;
  anyService.itemClass = ORVKeychainItemClass::GenericPassword;
  anyService.account = "k1";
  EXPECT_EQ(copy(anyService), bytes("b1"));

  // Without return data only the status answers; the result is left alone.
  Bytes untouched = bytes("sentinel");
  EXPECT_EQ(keychain_->copyMatching(anyService, &untouched), ORVErrSecSuccess);
  EXPECT_EQ(untouched, bytes("sentinel"));
}

TEST_P(ORVKeychainContractTest, AccessibilityIsMatchedWhenGiven) {
  ASSERT_EQ(add("com.orvane.tests", "key", bytes("v"), ORVKeychainAccessibility::WhenUnlocked),
            ORVErrSecSuccess);
  ORVKeychainQuery query = item("com.orvane.tests", "key");
  EXPECT_EQ(copy(query), bytes("v"));
  query.accessible = ORVKeychainAccessibility::WhenUnlocked;
  EXPECT_EQ(copy(query), bytes("v"));
  // The item is stored as WhenUnlocked, so asking for another accessibility misses it for copy and
  // delete alike, reported as not found and not as a bad query.
  query.accessible = ORVKeychainAccessibility::AfterFirstUnlock;
  int32_t status = 0;
  EXPECT_EQ(copy(query, &status), std::nullopt);
  EXPECT_EQ(status, ORVErrSecItemNotFound);
  EXPECT_EQ(keychain_->deleteItems(query), ORVErrSecItemNotFound);
}

TEST_P(ORVKeychainContractTest, MalformedQueriesAreRefusedWithParam) {
  ORVKeychainQuery noClass = item("com.orvane.tests", "key");
  noClass.itemClass.reset();
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte.
  ORVKeychainQuery badAccount = item("com.orvane.tests", "\xC3\x28");
  // The explicit length keeps the NUL inside: 10 characters, the NUL and 5 more make 16. Without
  // it the string would end at com.orvane.
  ORVKeychainQuery nulService = item(std::string("com.orvane\0tests", 16), "key");
  const struct {
    const char* name;
    ORVKeychainQuery query;
  } cases[] = {{"no class", noClass}, {"account not UTF-8", badAccount}, {"NUL in service", nulService}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The add gets a value, so its refusal comes from the malformed query and not from missing
    // data.
    ORVKeychainQuery withData = c.query;
    withData.valueData = bytes("v");
    EXPECT_EQ(keychain_->addItem(withData), ORVErrSecParam);
    std::vector<uint8_t> data;
    EXPECT_EQ(keychain_->copyMatching(c.query, &data), ORVErrSecParam);
    EXPECT_EQ(keychain_->deleteItems(c.query), ORVErrSecParam);
  }

  // The item exists, so the refusal below comes from asking for data with limit All and not from
  // an empty search.
  ASSERT_EQ(add("com.orvane.tests", "key", bytes("v")), ORVErrSecSuccess);
  ORVKeychainQuery all = item("com.orvane.tests", "key");
  all.returnData = true;
  all.matchLimit = ORVKeychainMatchLimit::All;
  std::vector<uint8_t> data;
  EXPECT_EQ(keychain_->copyMatching(all, &data), ORVErrSecParam);
  EXPECT_TRUE(data.empty());
}
