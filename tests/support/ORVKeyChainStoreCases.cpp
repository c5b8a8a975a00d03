// The string store on a real keychain: missing keys, replacing a value, keys
// side by side, the empty service name, and the messages of the failures
// every keychain has (a missing item).
#include "tests/support/ORVKeyChainStoreCases.h"

namespace {

// -25300 (item not found) as the messages show it: the machine word in
// hexadecimal, then its bytes 2C 9D FF FF.
constexpr const char kNotFound[] = "-25300 FFFFFFFFFFFF9D2C ,\x9D\xFF\xFF";

}  // namespace

TEST_P(ORVKeyChainStoreCasesTest, MissingKeyReadsAsNoneWithTheNotFoundMessage) {
  std::optional<std::string> value = std::string("unset");
  std::string out = standardOutputOf([&] { value = ORVKeyChainStore::stringForKey("never.stored"); });
  EXPECT_EQ(value, std::nullopt);
  EXPECT_EQ(out, std::string("SecItemCopyMatching error, status: ") + kNotFound + " \n");
}

TEST_P(ORVKeyChainStoreCasesTest, StoringTwiceLeavesOneItemWithTheSecondValue) {
  std::string out = standardOutputOf([] {
    EXPECT_TRUE(ORVKeyChainStore::setString("first", "key"));
    EXPECT_TRUE(ORVKeyChainStore::setString("second \xE2\x82\xAC", "key"));
  });
  EXPECT_EQ(out, "");  // the delete before each add is silent, even with nothing to delete
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key"), "second \xE2\x82\xAC");
  EXPECT_EQ(count(kService, "key"), 1);
}

TEST_P(ORVKeyChainStoreCasesTest, DeletingMissingKeyAnswersFalseWithTheDeleteMessage) {
  bool deleted = true;
  std::string out = standardOutputOf([&] { deleted = ORVKeyChainStore::deleteKey("never.stored"); });
  EXPECT_FALSE(deleted);
  EXPECT_EQ(out, std::string("SecItemDelete error, status: ") + kNotFound + " \n");
}

TEST_P(ORVKeyChainStoreCasesTest, TwoKeysLiveSideBySide) {
  ASSERT_TRUE(ORVKeyChainStore::setString("one", "key.one"));
  ASSERT_TRUE(ORVKeyChainStore::setString("two", "key.two"));
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key.one"), "one");
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key.two"), "two");

  std::string out = standardOutputOf([] { EXPECT_TRUE(ORVKeyChainStore::deleteKey("key.one")); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key.two"), "two");
  EXPECT_EQ(count(kService, "key.one"), 0);
  EXPECT_EQ(count(kService, "key.two"), 1);
}

TEST_P(ORVKeyChainStoreCasesTest, EmptyStringIsAValue) {
  ASSERT_TRUE(ORVKeyChainStore::setString("", "key"));
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key"), "");
}

TEST_P(ORVKeyChainStoreCasesTest, ApplicationWithoutIdentifierUsesTheEmptyService) {
  platform_->memory().setApplicationIdentifier(std::nullopt);
  EXPECT_EQ(ORVKeyChainStore::defaultService(), "");
  ASSERT_TRUE(ORVKeyChainStore::setString("value", "key"));
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key"), "value");
  EXPECT_EQ(count("", "key"), 1);
  EXPECT_EQ(count(kService, "key"), 0);
}
