// The string store's behaviour that must hold on every keychain backend, as
// one parameterised suite over ORVKeychainBackend. Each test program
// instantiates it for the backends it can reach. Every case starts a fresh
// process (the service name is fixed per process).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "identity/ORVKeyChainStore.h"
#include "tests/support/ORVKeychainTestSupport.h"

// What `action` writes to standard output.
inline std::string standardOutputOf(const std::function<void()>& action) {
  ::testing::internal::CaptureStdout();
  action();
  return ::testing::internal::GetCapturedStdout();
}

class ORVKeyChainStoreCasesTest : public ::testing::TestWithParam<ORVKeychainBackend> {
 protected:
  static constexpr const char* kService = "com.orvane.game.tests";

  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    keychain_ = GetParam().make(folder_.path());
    platform_ = std::make_shared<ORVKeychainTestPlatform>(keychain_);
    platform_->memory().setApplicationIdentifier(kService);
    ORVPlatform::setCurrent(platform_);
  }
  void TearDown() override { ORVPlatform::setCurrent(nullptr); }

  int count(const std::string& service, const std::string& account) {
    return GetParam().count(*keychain_, service, account);
  }

  ORVScratchFolder folder_;
  std::shared_ptr<ORVKeychain> keychain_;
  std::shared_ptr<ORVKeychainTestPlatform> platform_;
};
