// The keychain through QtKeychain on a real Secret Service (ORVPrivateKeyring),
// with a QCoreApplication on the test's thread as a Qt host has one. Runs the
// shared keychain and string-store cases against it, reading the store itself
// through libsecret to count items; then calls from the GUI thread and from
// others at once, a damaged record, and the Qt platform's choice of keychain.
// GLib's headers (the private keyring's) before Qt's, whose keyword `signals` is a macro.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVSettings.h"
#include "orvane/linux/ORVLinuxSettings.h"
#include "orvane/qt/ORVQt.h"
#include "platform/securestore/ORVQtKeychain.h"
#include "tests/identity/ORVPrivateKeyring.h"
#include "tests/qt/ORVQtKeychainRecords.h"
#include "tests/support/ORVKeyChainStoreCases.h"
#include "tests/support/ORVKeychainContract.h"

namespace {

// The application of a Qt host, made after the keyring starts; its loop is
// never run, as a host's is not while it sets the engine up.
class QtApplication : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[18] = "qt_keychain_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QCoreApplication> app_;
};

const auto* const keyring = ::testing::AddGlobalTestEnvironment(new ORVPrivateKeyring);
const auto* const application = ::testing::AddGlobalTestEnvironment(new QtApplication);

ORVKeychainBackend qtKeychainBackend() {
  return {"QtKeychain", [](const std::string&) { return std::make_shared<ORVQtKeychain>(); },
          [](ORVKeychain&, const std::string& service, const std::string& account) {
            auto record = storedRecord(service);
            if (!record) return 0;
            auto root = nlohmann::json::parse(*record, nullptr, false);
            if (!root.is_object() || !root.contains("items") || !root["items"].is_array()) return -1;
            int n = 0;
            for (const auto& item : root["items"]) n += item.value("account", "") == account;
            return n;
          }};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Qt, ORVKeychainContractTest, ::testing::Values(qtKeychainBackend()),
                         keychainBackendName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVKeyChainStoreCasesTest, ::testing::Values(qtKeychainBackend()),
                         keychainBackendName);

namespace {

using Bytes = std::vector<uint8_t>;

ORVKeychainQuery item(const std::string& service, const std::string& account) {
  ORVKeychainQuery query;
  query.itemClass = ORVKeychainItemClass::GenericPassword;
  query.service = service;
  query.account = account;
  return query;
}

ORVKeychainQuery withValue(ORVKeychainQuery query, const std::string& value) {
  query.valueData = Bytes(value.begin(), value.end());
  return query;
}

std::optional<std::string> copyValue(ORVKeychain& keychain, ORVKeychainQuery query) {
  query.returnData = true;
  Bytes data;
  if (keychain.copyMatching(query, &data) != ORVErrSecSuccess) return std::nullopt;
  return std::string(data.begin(), data.end());
}

// The GUI thread waits for QtKeychain's jobs without running its loop, while
// other threads write the same service's record: every item stays.
TEST(ORVQtKeychainTest, CallsFromTheGuiThreadAndOthersAtOnceLoseNoItem) {
  ORVQtKeychain keychain;
  constexpr int kThreads = 4;
  constexpr int kItemsEach = 4;
  std::vector<int32_t> statuses((kThreads + 1) * kItemsEach, -1);
  auto addAll = [&](int t) {
    for (int i = 0; i < kItemsEach; ++i) {
      const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
      statuses[t * kItemsEach + i] = keychain.addItem(withValue(item("com.orvane.shared", name), name));
    }
  };
  std::vector<std::thread> threads;
  for (int t = 1; t <= kThreads; ++t) threads.emplace_back(addAll, t);
  addAll(0);
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(statuses, std::vector<int32_t>(statuses.size(), ORVErrSecSuccess));
  for (int t = 0; t <= kThreads; ++t) {
    for (int i = 0; i < kItemsEach; ++i) {
      const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
      SCOPED_TRACE(name);
      EXPECT_EQ(copyValue(keychain, item("com.orvane.shared", name)), name);
      EXPECT_EQ(qtKeychainBackend().count(keychain, "com.orvane.shared", name), 1);
    }
  }
}

TEST(ORVQtKeychainTest, ADamagedRecordHoldsNoItemsAndTheNextAddReplacesIt) {
  ORVQtKeychain keychain;
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "{\"format\": \"orvane-keychain\", \"items\": ["},
      {"another service's record",
       R"({"format":"orvane-keychain","version":1,"service":"com.orvane.other","items":[]})"},
      {"a format that is not text", R"({"format":7,"version":1,"service":"com.orvane.damaged","items":[]})"},
      {"an accessibility that is not text",
       R"({"format":"orvane-keychain","version":1,"service":"com.orvane.damaged","items":)"
       R"([{"account":"key","accessible":1,"value":""}]})"},
      {"a value that is not base64",
       R"({"format":"orvane-keychain","version":1,"service":"com.orvane.damaged","items":)"
       R"([{"account":"key","accessible":"afterFirstUnlock","value":"%%%"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(storeRecord("com.orvane.damaged", c.text));
    int32_t status = 0;
    ORVKeychainQuery key = item("com.orvane.damaged", "key");
    key.returnData = true;
    Bytes data;
    status = keychain.copyMatching(key, &data);
    EXPECT_EQ(status, ORVErrSecItemNotFound);
    ASSERT_EQ(keychain.addItem(withValue(item("com.orvane.damaged", "key"), "fresh")), ORVErrSecSuccess);
    EXPECT_EQ(copyValue(keychain, item("com.orvane.damaged", "key")), "fresh");
  }
}

// The list of services serves the queries that name none: a damaged one
// finds no items, and names none to delete, whatever its members' types.
TEST(ORVQtKeychainTest, ADamagedServiceListFindsNoItems) {
  ORVQtKeychain keychain;
  ASSERT_EQ(keychain.addItem(withValue(item("com.orvane.listed", "key"), "v")), ORVErrSecSuccess);
  ORVKeychainQuery anyService;
  anyService.itemClass = ORVKeychainItemClass::GenericPassword;
  anyService.account = "key";
  ASSERT_EQ(copyValue(keychain, anyService), "v");  // the well-formed list names the service
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"not JSON", "[\"com.orvane.listed\""},
      {"a format that is not text", R"({"format":7,"version":1,"services":["com.orvane.listed"]})"},
      {"another format", R"({"format":"x","version":1,"services":["com.orvane.listed"]})"},
      {"services not a list",
       R"({"format":"orvane-keychain-services","version":1,"services":"com.orvane.listed"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(storeServiceList(c.text));
    EXPECT_EQ(copyValue(keychain, anyService), std::nullopt);
    EXPECT_EQ(keychain.deleteItems(anyService), ORVErrSecItemNotFound);
    // The service's own record still answers a query that names it.
    EXPECT_EQ(copyValue(keychain, item("com.orvane.listed", "key")), "v");
  }
}

// Deleting a service's last item removes its record from the Secret Service.
TEST(ORVQtKeychainTest, ARecordGoesWithItsLastItem) {
  ORVQtKeychain keychain;
  ASSERT_EQ(keychain.addItem(withValue(item("com.orvane.gone", "a"), "1")), ORVErrSecSuccess);
  ASSERT_EQ(keychain.addItem(withValue(item("com.orvane.gone", "b"), "2")), ORVErrSecSuccess);
  ASSERT_EQ(keychain.deleteItems(item("com.orvane.gone", "a")), ORVErrSecSuccess);
  EXPECT_NE(storedRecord("com.orvane.gone"), std::nullopt);
  ASSERT_EQ(keychain.deleteItems(item("com.orvane.gone", "b")), ORVErrSecSuccess);
  EXPECT_EQ(storedRecord("com.orvane.gone"), std::nullopt);
  ORVKeychainQuery anyService;
  anyService.itemClass = ORVKeychainItemClass::GenericPassword;
  EXPECT_EQ(keychain.deleteItems(anyService), ORVErrSecItemNotFound);
}

TEST(ORVQtPlatformKeychainTest, ThePlatformTakesQtKeychainWhenOneAnswers) {
  ORVSettings::reset();
  auto platform = ORVQt::createPlatform();
  ASSERT_EQ(platform->keychain().addItem(withValue(item("com.orvane.platform", "id"), "v")),
            ORVErrSecSuccess);
  EXPECT_NE(dynamic_cast<ORVQtKeychain*>(&platform->keychain()), nullptr);
  EXPECT_NE(storedRecord("com.orvane.platform"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(ORVPrivateKeyring::dataHome() + "/OrvaneGameEngineKit"));
}

// Without a session bus QtKeychain reaches nothing: the file store in the
// folder the settings name takes its place, as on the Linux desktop backend.
TEST(ORVQtPlatformKeychainTest, WithoutASessionBusThePlatformTakesTheFileStore) {
  ORVScratchFolder folder;
  ASSERT_FALSE(folder.path().empty());
  ORVSettings::reset();
  ASSERT_TRUE(ORVLinuxSettings::setKeychainDirectory(folder.path() + "/keychain"));
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_FALSE(ORVQtKeychain::isAvailable());
  auto platform = ORVQt::createPlatform();
  EXPECT_EQ(platform->keychain().addItem(withValue(item("com.orvane.platform", "id"), "v")),
            ORVErrSecSuccess);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  EXPECT_EQ(dynamic_cast<ORVQtKeychain*>(&platform->keychain()), nullptr);
  EXPECT_EQ(copyValue(platform->keychain(), item("com.orvane.platform", "id")), "v");
  EXPECT_EQ(storedRecord("com.orvane.platform"), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(folder.path() + "/keychain"));
  ORVSettings::reset();
}

}  // namespace
