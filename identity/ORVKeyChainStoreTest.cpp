// The keychain string store: its shared cases on the in-memory and the file
// keychain, and, on the in-memory one, the failures a real keychain gives only
// rarely: the status renderings, a failed add, stored bytes that are not text.
#include <thread>

#include "identity/ORVKeyChainStore.h"
#include "tests/support/ORVKeyChainStoreCases.h"

// Runs the shared store cases on an in-memory and on a file keychain, then checks the store in
// detail on the in-memory one. The fixture makes a new memory platform current for each test;
// failNext() makes a keychain operation answer a chosen status, standardOutputOf() captures the
// message this causes, and items() shows what was stored. The service name is cached for the
// process and outlives the fixture, so ThreadsStoringTheirOwnKeysAllSucceed, which expects another
// name than the other fixture tests, needs a process in which nothing has asked for the service
// before.
INSTANTIATE_TEST_SUITE_P(Local, ORVKeyChainStoreCasesTest,
                         ::testing::Values(memoryKeychainBackend(), fileKeychainBackend()),
                         keychainBackendName);

namespace {

using Op = ORVMemoryKeychain::Operation;

class ORVKeyChainStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    // Has to come before the first store call, which fixes the name for the process. SetUp makes
    // no store call itself, so a test can still choose another name first.
    platform_->setApplicationIdentifier("com.orvane.game.tests");
    ORVPlatform::setCurrent(platform_);
  }
  void TearDown() override { ORVPlatform::setCurrent(nullptr); }

  ORVMemoryKeychain& keychain() { return platform_->memoryKeychain(); }

  std::shared_ptr<ORVMemoryPlatform> platform_;
};

// The status is widened to a 64-bit long, so a negative one shows sixteen hexadecimal digits,
// while a small positive one is padded to eight. The characters run from the lowest byte up:
// 0x41424344 gives 0x44, 0x43, 0x42, 0x41, hence "DCBA".
TEST_F(ORVKeyChainStoreTest, StatusIsShownAsDecimalMachineWordAndFourBytes) {
  const struct {
    int32_t status;
    std::string shown;
  } cases[] = {
      {-1, "-1 FFFFFFFFFFFFFFFF \xFF\xFF\xFF\xFF"},
      // The zero byte after the first ends the text, which the field width
      // of four pads with blanks on the left.
      {1, "1 00000001    \x01"},
      {0x41424344, "1094861636 41424344 DCBA"},
      {0x00434241, "4407873 00434241  ABC"},
      {256, "256 00000100     "},  // first byte zero: no characters, four blanks
      {-25299, "-25299 FFFFFFFFFFFF9D2D -\x9D\xFF\xFF"},
      {INT32_MIN, "-2147483648 FFFFFFFF80000000     "},
      {INT32_MAX, "2147483647 7FFFFFFF \xFF\xFF\xFF\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Aimed at Add because setString() deletes first and ignores the status of that delete; only
    // the add decides its answer and its message.
    keychain().failNext(Op::Add, c.status);
    // Starts as true, so that a false can only come from the call.
    bool stored = true;
    std::string out = standardOutputOf([&] { stored = ORVKeyChainStore::setString("v", "key"); });
    EXPECT_FALSE(stored);
    EXPECT_EQ(out, "SecItemAdd error, status: " + c.shown + "\n");
  }
}

TEST_F(ORVKeyChainStoreTest, EachOperationWritesItsOwnMessage) {
  // The Add case deletes this value before its add fails, so the two later cases run on an empty
  // key. Their -108 is the armed status, not the -25300 of a missing item.
  ASSERT_TRUE(ORVKeyChainStore::setString("kept", "key"));
  const struct {
    Op operation;
    std::function<bool()> call;
    std::string message;
  } cases[] = {
      {Op::Add, [] { return ORVKeyChainStore::setString("v", "key"); },
       "SecItemAdd error, status: -108 FFFFFFFFFFFFFF94 \x94\xFF\xFF\xFF\n"},
      {Op::CopyMatching, [] { return ORVKeyChainStore::stringForKey("key").has_value(); },
       "SecItemCopyMatching error, status: -108 FFFFFFFFFFFFFF94 \x94\xFF\xFF\xFF \n"},
      {Op::Delete, [] { return ORVKeyChainStore::deleteKey("key"); },
       "SecItemDelete error, status: -108 FFFFFFFFFFFFFF94 \x94\xFF\xFF\xFF \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    keychain().failNext(c.operation, ORVErrSecAllocate);
    bool answer = true;
    std::string out = standardOutputOf([&] { answer = c.call(); });
    EXPECT_FALSE(answer);
    EXPECT_EQ(out, c.message);
  }
}

TEST_F(ORVKeyChainStoreTest, StoredItemCarriesTheBaseQueryAttributes) {
  ASSERT_TRUE(ORVKeyChainStore::setString("value", "the.key"));
  auto items = keychain().items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].service, "com.orvane.game.tests");
  EXPECT_EQ(items[0].account, "the.key");
  EXPECT_EQ(items[0].accessible, ORVKeychainAccessibility::AfterFirstUnlock);
  EXPECT_EQ(items[0].data, (std::vector<uint8_t>{'v', 'a', 'l', 'u', 'e'}));

  // The base query finds exactly that item, and a caller's additions stay its own.
  ORVKeychainQuery query = ORVKeyChainStore::getKeychainQuery("the.key");
  // The base set leaves this off; stringForKey() turns it on in the same way before it reads.
  query.returnData = true;
  std::vector<uint8_t> data;
  EXPECT_EQ(keychain().copyMatching(query, &data), ORVErrSecSuccess);
  EXPECT_EQ(data, items[0].data);
  EXPECT_FALSE(ORVKeyChainStore::getKeychainQuery("the.key").returnData);
}

TEST_F(ORVKeyChainStoreTest, FailedAddDoesNotBringBackTheEarlierValue) {
  ASSERT_TRUE(ORVKeyChainStore::setString("earlier", "key"));
  keychain().failNext(Op::Add, ORVErrSecInteractionNotAllowed);
  std::string out = standardOutputOf([] { EXPECT_FALSE(ORVKeyChainStore::setString("later", "key")); });
  EXPECT_EQ(out, "SecItemAdd error, status: -25308 FFFFFFFFFFFF9D24 $\x9D\xFF\xFF\n");
  // Looks at the keychain itself: the delete that precedes the add has already removed "earlier".
  EXPECT_TRUE(keychain().items().empty());
  EXPECT_EQ(ORVKeyChainStore::stringForKey("key"), std::nullopt);
}

TEST_F(ORVKeyChainStoreTest, StoredBytesThatAreNotUtf8ReadAsNoneWithoutMessage) {
  const std::vector<uint8_t> cases[] = {
      {0xC3, 0x28},              // broken two-byte sequence
      {0xC0, 0xAF},              // overlong encoding of '/'
      {0xED, 0xA0, 0x80},        // a surrogate
      {'o', 'k', 0xE2, 0x82},    // cut short
      {0xF4, 0x90, 0x80, 0x80},  // above U+10FFFF
  };
  for (const auto& data : cases) {
    SCOPED_TRACE(testing::PrintToString(data));
    // Each round adds under the same account straight through addItem(), without the delete that
    // setString() makes first, so the item of the round before has to go.
    keychain().clear();
    ORVKeychainQuery query = ORVKeyChainStore::getKeychainQuery("key");
    query.valueData = data;
    ASSERT_EQ(keychain().addItem(query), ORVErrSecSuccess);
    std::optional<std::string> value = std::string("unset");
    std::string out = standardOutputOf([&] { value = ORVKeyChainStore::stringForKey("key"); });
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(out, "");
  }
  // Text with a NUL character is still text.
  ASSERT_TRUE(ORVKeyChainStore::setString(std::string("a\0b", 3), "nul"));
  // The length is given because a string built from the bare literal would end at the NUL and hold
  // only "a".
  EXPECT_EQ(ORVKeyChainStore::stringForKey("nul"), std::string("a\0b", 3));
}

TEST_F(ORVKeyChainStoreTest, ServiceNameIsFixedAtFirstUse) {
  EXPECT_EQ(ORVKeyChainStore::defaultService(), "com.orvane.game.tests");
  // The platform now answers another name, but defaultService() returns its cached one without
  // asking again, and setString() builds its item from that same cached name.
  platform_->setApplicationIdentifier("com.orvane.renamed");
  EXPECT_EQ(ORVKeyChainStore::defaultService(), "com.orvane.game.tests");
  ASSERT_TRUE(ORVKeyChainStore::setString("v", "key"));
  EXPECT_EQ(keychain().items().at(0).service, "com.orvane.game.tests");
}

TEST_F(ORVKeyChainStoreTest, ThreadsStoringTheirOwnKeysAllSucceed) {
  platform_->setApplicationIdentifier("com.orvane.threads");  // first use races below
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        // One key per thread: setString() is a delete followed by an add, not one atomic step, so
        // two threads on one key could both delete and then both add.
        const std::string key = "key." + std::to_string(t);
        const std::string value = std::to_string(t) + ":" + std::to_string(i);
        EXPECT_TRUE(ORVKeyChainStore::setString(value, key));
        EXPECT_EQ(ORVKeyChainStore::stringForKey(key), value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  auto items = keychain().items();
  // The 20 writes of a thread replace one another, so 160 calls leave 8 items.
  EXPECT_EQ(items.size(), static_cast<size_t>(kThreads));
  for (const auto& item : items) EXPECT_EQ(item.service, "com.orvane.threads");
}

}  // namespace
