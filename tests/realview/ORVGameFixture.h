// The fixture of the games shown end to end in a real web view of either
// toolkit: the reference game service serving the test games, the toolkit's
// platform with a keychain in memory, a recording delegate, and a context
// whose log is a file of the test's own. The toolkit is the case's parameter.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/realview/ORVRealViewTest.h"
#include "tests/support/ORVTestCanary.h"
#include "tests/support/ORVTestFolder.h"
#include "tests/support/ORVTestLog.h"
#include "tools/service/ORVGameService.h"

namespace orvtest {

// A toolkit's platform, with a keychain in memory so that the test leaves
// nothing in the user's keychain.
class PlatformWithMemoryKeychain : public ORVPlatformWrapper {
 public:
  explicit PlatformWithMemoryKeychain(std::shared_ptr<ORVPlatform> base)
      : ORVPlatformWrapper(std::move(base)) {}
  ORVKeychain& keychain() override { return keychain_; }

 private:
  ORVMemoryKeychain keychain_;
};

class GameDelegate : public ORVGameEngineEventProtocol {
 public:
  void onMessage(const std::string& key, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.emplace_back(key, message);
  }
  void onSetOptionResult(int64_t, const std::string&, bool, const std::optional<std::string>&) override {}
  void onGetOptionResult(int64_t, const std::string&, bool, const std::string&) override {}

  // The messages under `key`, in order.
  std::vector<std::string> messagesFor(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const auto& [k, message] : messages_) {
      if (k == key) found.push_back(message);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> messages_;
};

class ORVRealGameTest : public ORVRealViewTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVRealViewTest::SetUp());
    const ORVRealViewToolkit& kit = toolkit();

    ORVPlatform::setCurrent(std::make_shared<PlatformWithMemoryKeychain>(kit.createPlatform()));
    ORVGameServiceConfig config;
    config.gamesDirectory = ORVANE_TEST_GAMES_DIR;
    config.tokens = {orvtest::kCanary};
    config.printAddress = false;
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    ASSERT_TRUE(ORVSettings::setProductionEndpoint(service_->origin()));

    dir_ = orvtest::makeTestFolder("orvane-" + kit.name());
    ASSERT_FALSE(dir_.empty());
    delegate_ = std::make_shared<GameDelegate>();
    auto context = std::make_shared<ORVGameContext>();
    context->setAppId("app1");
    context->setUid("host-user");
    context->setNaloToken(std::string(orvtest::kCanary));
    context->setDelegate(delegate_);
    context->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelInfo));
    ASSERT_EQ(engine().setupEngineWithGameContext(context), ORVStatusOK);
  }

  void TearDown() override {
    engine().leaveGame();
    ORVRealViewTest::TearDown();
    service_.reset();
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    orvtest::removeTestFolder(dir_);
    ORVSettings::reset();
  }

  static OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }

  // The options of a join of `gameId` in room r1 as player u1.
  static std::shared_ptr<ORVGameOptions> optionsFor(const std::string& gameId) {
    auto options = std::make_shared<ORVGameOptions>();
    options->setGameId(gameId);
    options->setRoomId("r1");
    options->setUserId("u1");
    options->setRole("player");
    options->setLanguage("en");
    return options;
  }

  // Joins the game `gameId` and waits for its "ready" message.
  void join(const std::string& gameId) {
    const size_t readyBefore = delegate_->messagesFor("ready").size();
    ASSERT_EQ(engine().loadGameWithOptions(optionsFor(gameId), container_), ORVStatusOK);
    ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore; }))
        << "the page did not say ready; GAME_STATE: "
        << (delegate_->messagesFor("GAME_STATE").empty() ? "none" : delegate_->messagesFor("GAME_STATE")[0]);
  }
  void joinEcho() { join("echo"); }

  // Sets the option PING and answers where the page that says "heard" is, or "" when none does.
  std::string whoHears() {
    size_t before = delegate_->messagesFor("heard").size();
    EXPECT_EQ(engine().setOptionWithOperationId(12, "PING", "{}"), ORVStatusOK);
    if (!runUntil([&] { return delegate_->messagesFor("heard").size() > before; }, 20)) return "";
    return nlohmann::json::parse(delegate_->messagesFor("heard")[before])["at"].get<std::string>();
  }

  // Sets an option and waits for the page's echo of it, parsed.
  nlohmann::json echoOf(const std::string& optionId, const std::optional<std::string>& args) {
    size_t before = delegate_->messagesFor("echo").size();
    EXPECT_EQ(engine().setOptionWithOperationId(11, optionId, args), ORVStatusOK);
    EXPECT_TRUE(runUntil([&] { return delegate_->messagesFor("echo").size() > before; }));
    auto echoes = delegate_->messagesFor("echo");
    return echoes.size() > before ? nlohmann::json::parse(echoes[before]) : nlohmann::json();
  }

  std::string logText() const { return loggedText(dir_ + "/OrvaneGame.log"); }

  std::unique_ptr<ORVGameService> service_;
  std::string dir_;
  std::shared_ptr<GameDelegate> delegate_;
};

}  // namespace orvtest
