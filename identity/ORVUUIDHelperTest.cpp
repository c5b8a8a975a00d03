// The install identifier on the in-memory keychain: its form, its keeping,
// and what a failing keychain does to it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "identity/ORVKeyChainStore.h"
#include "identity/ORVUUIDHelper.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/support/ORVKeyChainStoreCases.h"

namespace {

using Op = ORVMemoryKeychain::Operation;
using ::testing::MatchesRegex;

// Checks the install identifier through the real keychain string store on an in-memory keychain.
// uuidForDevice() reads the stored value first and makes and stores a new one when the read gives
// none, so the tests steer it by storing, deleting or failing an operation and then compare
// successive answers. As nothing is kept in memory, a repeated answer proves that the value came
// from the keychain.
constexpr const char kIdentifierForm[] = "[0-9A-F]{32}";

class ORVUUIDHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    platform_->setApplicationIdentifier("com.orvane.game.tests");
    ORVPlatform::setCurrent(platform_);
  }
  void TearDown() override { ORVPlatform::setCurrent(nullptr); }

  ORVMemoryKeychain& keychain() { return platform_->memoryKeychain(); }

  std::shared_ptr<ORVMemoryPlatform> platform_;
};

TEST_F(ORVUUIDHelperTest, UuidIsThirtyTwoUpperCaseHexDigitsAndNewEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = ORVUUIDHelper::uuid();
    // MatchesRegex has to match the whole text, so a hyphen left in or a 33rd character fails too.
    EXPECT_THAT(id, MatchesRegex(kIdentifierForm));
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_TRUE(keychain().items().empty());  // uuid() stores nothing
}

TEST_F(ORVUUIDHelperTest, FirstCallStoresTheIdentifierAndLaterCallsReturnIt) {
  std::string first;
  // Only the failed read writes a message: setString() also finds nothing to delete, but it
  // ignores that status.
  std::string out = standardOutputOf([&] { first = ORVUUIDHelper::uuidForDevice(); });
  EXPECT_THAT(first, MatchesRegex(kIdentifierForm));
  // The first read finds nothing and says so before the identifier is made.
  EXPECT_EQ(out, "SecItemCopyMatching error, status: -25300 FFFFFFFFFFFF9D2C ,\x9D\xFF\xFF \n");

  auto items = keychain().items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].account, "com.orvane.game.engine.device.uuid");
  EXPECT_EQ(items[0].service, "com.orvane.game.tests");
  EXPECT_EQ(std::string(items[0].data.begin(), items[0].data.end()), first);

  out = standardOutputOf([&] { EXPECT_EQ(ORVUUIDHelper::uuidForDevice(), first); });
  EXPECT_EQ(out, "");
}

TEST_F(ORVUUIDHelperTest, ValueStoredByOtherMeansIsReturnedExactly) {
  // Lower case, hyphens and a suffix, none of which uuid() produces: a stored value is neither
  // checked nor normalised, since a changed form would be a different identifier.
  const std::string foreign = "5f0c3e1a-9b2d-4c7e-8f10-aa55aa55aa55 (old)";
  ASSERT_TRUE(ORVKeyChainStore::setString(foreign, ORVUUIDHelper::kDeviceUUIDKey));
  EXPECT_EQ(ORVUUIDHelper::uuidForDevice(), foreign);
}

TEST_F(ORVUUIDHelperTest, DeletedIdentifierIsReplacedByANewOne) {
  std::string first = ORVUUIDHelper::uuidForDevice();
  ASSERT_TRUE(ORVKeyChainStore::deleteKey(ORVUUIDHelper::kDeviceUUIDKey));
  std::string second = ORVUUIDHelper::uuidForDevice();
  EXPECT_THAT(second, MatchesRegex(kIdentifierForm));
  EXPECT_NE(second, first);
  // Equality here shows that the replacement was stored and not merely returned.
  EXPECT_EQ(ORVUUIDHelper::uuidForDevice(), second);
}

TEST_F(ORVUUIDHelperTest, FailedStoreStillAnswersAnIdentifierAndTheNextCallMakesAnother) {
  keychain().failNext(Op::Add, ORVErrSecNotAvailable);
  std::string first;
  std::string out = standardOutputOf([&] { first = ORVUUIDHelper::uuidForDevice(); });
  EXPECT_THAT(first, MatchesRegex(kIdentifierForm));
  // Only the end is compared, because the output begins with the SecItemCopyMatching message of
  // the read that found nothing.
  EXPECT_THAT(out, ::testing::EndsWith("SecItemAdd error, status: -25291 FFFFFFFFFFFF9D35 5\x9D\xFF\xFF\n"));
  EXPECT_TRUE(keychain().items().empty());

  // The armed failure was used up by the first add, so this call again finds nothing, makes a new
  // identifier and this time stores it.
  std::string second = ORVUUIDHelper::uuidForDevice();
  EXPECT_NE(second, first);
  EXPECT_EQ(ORVUUIDHelper::uuidForDevice(), second);  // this one was stored
}

// stringForKey() gives none for a failed read just as for a missing item, so uuidForDevice()
// cannot tell them apart. One refused read is enough for setString() to delete the existing
// identifier and put a new one in its place, which later calls then return.
TEST_F(ORVUUIDHelperTest, FailedReadReplacesTheStoredIdentifier) {
  std::string first = ORVUUIDHelper::uuidForDevice();
  keychain().failNext(Op::CopyMatching, ORVErrSecInteractionNotAllowed);
  std::string second = ORVUUIDHelper::uuidForDevice();
  EXPECT_NE(second, first);
  auto items = keychain().items();
  // Still one item: the new identifier took the place of the old one under the same key.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(std::string(items[0].data.begin(), items[0].data.end()), second);
}

}  // namespace
