// What the keychain tests share: a scratch folder, the three keychain
// backends as test parameters (each with a way to count its items from the
// store itself), and a platform that hands out a chosen keychain.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <string>

#include "orvane/ORVKeychain.h"
#include "orvane/testing/ORVTesting.h"
#include "platform/securestore/ORVFileKeychain.h"
#include "platform/securestore/ORVSecretServiceKeychain.h"

// A new empty folder under the system's temporary folder, removed with all
// its content when the object goes.
class ORVScratchFolder {
 public:
  ORVScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ORVScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ORVScratchFolder(const ORVScratchFolder&) = delete;
  ORVScratchFolder& operator=(const ORVScratchFolder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One keychain backend as a test parameter.
struct ORVKeychainBackend {
  std::string name;
  // Makes the keychain under test; a file keychain keeps its files in `folder`.
  std::function<std::shared_ptr<ORVKeychain>(const std::string& folder)> make;
  // How many items the store holds for `service` and `account` (any
  // accessibility), read from the store itself; -1 when it cannot tell.
  std::function<int(ORVKeychain&, const std::string& service, const std::string& account)> count;
};

inline ORVKeychainBackend memoryKeychainBackend() {
  return {"Memory", [](const std::string&) { return std::make_shared<ORVMemoryKeychain>(); },
          [](ORVKeychain& keychain, const std::string& service, const std::string& account) {
            int n = 0;
            for (const auto& item : dynamic_cast<ORVMemoryKeychain&>(keychain).items()) {
              n += item.service == service && item.account == account;
            }
            return n;
          }};
}

// Counts by reading the service's file as plain JSON, not through the store.
inline ORVKeychainBackend fileKeychainBackend() {
  return {"File",
          [](const std::string& folder) { return std::make_shared<ORVFileKeychain>(folder + "/keychain"); },
          [](ORVKeychain& keychain, const std::string& service, const std::string& account) {
            std::ifstream file(dynamic_cast<ORVFileKeychain&>(keychain).pathForService(service));
            if (!file) return 0;
            std::stringstream text;
            text << file.rdbuf();
            auto root = nlohmann::json::parse(text.str(), nullptr, false);
            if (!root.is_object() || !root.contains("items") || !root["items"].is_array()) return -1;
            int n = 0;
            for (const auto& item : root["items"]) n += item.value("account", "") == account;
            return n;
          }};
}

inline ORVKeychainBackend secretServiceKeychainBackend() {
  return {"SecretService", [](const std::string&) { return std::make_shared<ORVSecretServiceKeychain>(); },
          [](ORVKeychain&, const std::string& service, const std::string& account) {
            ORVKeychainQuery query;
            query.itemClass = ORVKeychainItemClass::GenericPassword;
            query.service = service;
            query.account = account;
            return ORVSecretServiceKeychain::countMatching(query);
          }};
}

// Test names and messages show a backend by its name.
inline void PrintTo(const ORVKeychainBackend& backend, std::ostream* os) { *os << backend.name; }

inline std::string keychainBackendName(const ::testing::TestParamInfo<ORVKeychainBackend>& info) {
  return info.param.name;
}

// A memory platform (settable identity, clock ...) whose keychain is another one.
class ORVKeychainTestPlatform : public ORVPlatformWrapper {
 public:
  explicit ORVKeychainTestPlatform(std::shared_ptr<ORVKeychain> keychain)
      : ORVPlatformWrapper(std::make_shared<ORVMemoryPlatform>()), keychain_(std::move(keychain)) {}

  ORVKeychain& keychain() override { return *keychain_; }
  ORVMemoryPlatform& memory() { return static_cast<ORVMemoryPlatform&>(*target()); }

 private:
  std::shared_ptr<ORVKeychain> keychain_;
};
