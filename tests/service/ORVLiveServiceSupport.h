// Test support for the integration tests: the reference game service on
// loopback (HTTP or HTTPS with a test CA) serving a small games folder, and the
// Linux platform with its libcurl client installed as the current platform,
// and the engine set up with a context of the same caller's values.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/ORVServiceOperations.h"
#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "platform/linux/ORVLinuxPlatform.h"
#include "tests/service/ORVTestCertificates.h"
#include "tests/support/ORVServiceTestSupport.h"
#include "tools/service/ORVGameService.h"

// A loopback port on which nothing listens: one the reference service had a moment ago.
inline int closedLoopbackPort() {
  ORVGameServiceConfig config;
  config.printAddress = false;
  ORVGameService probe(config);
  EXPECT_TRUE(probe.start());
  int port = probe.port();
  probe.stop();
  return port;
}

class ORVLiveServiceTest : public ORVServiceTestBase {
 protected:
  void SetUp() override {
    ORVServiceTestBase::SetUp();
    context_ = std::make_shared<ORVGameContext>();
    context_->setAppId(caller_.appId);
    context_->setUid(caller_.uid);
    context_->setNaloToken(caller_.token);
    context_->setLogconfig(logconfig_);
    engine().setupEngineWithGameContext(context_);
    platform_ = std::make_shared<ORVLinuxPlatform>();
    ORVPlatform::setCurrent(platform_);
    std::filesystem::create_directories(dir_ + "/games/g1");
    std::ofstream(dir_ + "/games/g1/index.html") << "<html><body>game one</body></html>";
    std::ofstream(dir_ + "/games/g1/game.json") << R"({"name":{"en":"Game One","fr":"Jeu Un"}})";
    std::filesystem::create_directories(dir_ + "/games/g2");
    std::ofstream(dir_ + "/games/g2/index.html") << "<html><body>game two</body></html>";
  }

  void TearDown() override {
    if (service_) service_->stop();
    // The client ends whatever is still in flight before it goes.
    ORVPlatform::setCurrent(nullptr);
    platform_.reset();
    service_.reset();
    ORVServiceTestBase::TearDown();
  }

  static OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }
  // What a service call of the engine reads of it now.
  static ORVCallerSnapshot engineCaller() { return orv::callerSnapshotOf(engine()); }

  // Starts the service and points both endpoints at it.
  void startService(bool https = false, std::function<int64_t()> clock = nullptr) {
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_ + "/games";
    config.tokens = {kToken};
    config.nowMs = std::move(clock);
    config.printAddress = false;
    // The second name the tests reach it by (through fixed addresses), as another host.
    config.hostNames = {"other.test"};
    if (https) {
      certificates_ = ORVTestCertificates::make(dir_);
      ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
      config.certificatePath = certificates_->certificatePath;
      config.privateKeyPath = certificates_->privateKeyPath;
      ORVSettings::setCaBundlePath(certificates_->caPath);
    }
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    ASSERT_TRUE(ORVSettings::setProductionEndpoint(service_->origin())) << service_->origin();
    ASSERT_TRUE(ORVSettings::setTestEndpoint(service_->origin()));
  }

  static int closedPort() { return closedLoopbackPort(); }

  std::shared_ptr<ORVGameContext> context_;
  std::shared_ptr<ORVLinuxPlatform> platform_;
  std::unique_ptr<ORVGameService> service_;
  std::optional<ORVTestCertificates> certificates_;
};
