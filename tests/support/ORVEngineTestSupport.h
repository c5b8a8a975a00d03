// Test support for the engine's game, bridge and option tests: the in-memory
// platform, an engine set up with a context whose log goes to a temporary
// file, a recording delegate, and readers of the log and of sent requests.
// The context's token holds the canary, and the folder is checked for it
// before it goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/ORVLogLine.h"
#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/support/ORVTestFolder.h"

// Records every delegate call with the thread it came on.
class ORVRecordingDelegate : public ORVGameEngineEventProtocol {
 public:
  struct Message {
    std::string key;
    std::string message;
    std::thread::id thread;
  };

  void onMessage(const std::string& key, const std::string& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({key, message, std::this_thread::get_id()});
  }
  // One onSetOptionResult or onGetOptionResult call (`text`: the reason or the out option).
  struct Result {
    int64_t operationId;
    std::string optionId;
    bool result;
    std::optional<std::string> text;
    std::thread::id thread;
  };

  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::optional<std::string>& reason) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++otherCalls_;
    setResults_.push_back({operationId, optionId, result, reason, std::this_thread::get_id()});
  }
  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::string& outOption) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++otherCalls_;
    getResults_.push_back({operationId, optionId, result, outOption, std::this_thread::get_id()});
  }
  std::vector<Result> setResults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return setResults_;
  }
  std::vector<Result> getResults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return getResults_;
  }

  std::vector<Message> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  int otherCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return otherCalls_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
  std::vector<Result> setResults_;
  std::vector<Result> getResults_;
  int otherCalls_ = 0;
};

// The in-memory platform, and the engine set up with appId "app1", uid "u1",
// the canary token, the recording delegate and a log at INFO in a temporary folder.
class ORVEngineTestBase : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVSettings::reset();
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
    dir_ = orvtest::makeTestFolder("orvane-engine");
    ASSERT_FALSE(dir_.empty());
    delegate_ = std::make_shared<ORVRecordingDelegate>();
    context_ = std::make_shared<ORVGameContext>();
    context_->setAppId("app1");
    context_->setUid("u1");
    context_->setNaloToken(std::string(orvtest::kCanary));
    context_->setDelegate(delegate_);
    context_->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelInfo));
    ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  }

  void TearDown() override {
    http().waitUntilIdle();
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    orvtest::removeTestFolder(dir_);
    ORVSettings::reset();
  }

  static OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }
  ORVMemoryViews& views() { return platform_->memoryViews(); }
  ORVMemoryMainQueue& mainQueue() { return platform_->memoryViews().mainQueue(); }
  ORVMemoryHttpClient& http() { return platform_->memoryHttpClient(); }

  // Every line logged so far.
  std::vector<ORVLogEntry> logLines() const {
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    std::ifstream in(dir_ + "/OrvaneGame.log", std::ios::binary);
    std::vector<ORVLogEntry> lines;
    for (std::string text; std::getline(in, text);) {
      if (std::optional<ORVLogEntry> entry = ORVLogLine::parse(text)) lines.push_back(std::move(*entry));
    }
    return lines;
  }

  // The lines logged since the last call (all of them at the first call).
  std::vector<ORVLogEntry> newLogLines() {
    std::vector<ORVLogEntry> lines = logLines();
    std::vector<ORVLogEntry> fresh(
        lines.begin() + static_cast<std::ptrdiff_t>(std::min(seenLines_, lines.size())), lines.end());
    seenLines_ = lines.size();
    return fresh;
  }

  // "LEVEL message" of each line, for compact expectations.
  static std::vector<std::string> texts(const std::vector<ORVLogEntry>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.level + " " + line.message);
    return out;
  }

  // A complete options record for game g1, room r1, user u1.
  static std::shared_ptr<ORVGameOptions> options(const std::string& gameId = "g1") {
    auto options = std::make_shared<ORVGameOptions>();
    options->setGameId(gameId);
    options->setRoomId("r1");
    options->setUserId("u1");
    options->setRole("player");
    options->setLanguage("en");
    return options;
  }

  // The service's answer carrying `joinUrl`.
  static ORVHttpResponse joinAnswer(const std::string& joinUrl) {
    return ORVMemoryHttpClient::answer(
        200, nlohmann::json{{"code", 0}, {"msg", "ok"}, {"data", {{"joinUrl", joinUrl}}}}.dump());
  }

  // Loads a game whose join answer is `joinUrl` into `container`, waits for the
  // answer and runs the main-thread task. Answers the status of the load.
  int64_t showGame(const std::shared_ptr<ORVView>& container, const std::string& joinUrl,
                   std::shared_ptr<ORVGameOptions> gameOptions = options()) {
    http().enqueueAnswer(joinAnswer(joinUrl));
    int64_t status = engine().loadGameWithOptions(std::move(gameOptions), container);
    EXPECT_TRUE(http().waitUntilIdle());
    mainQueue().drain();
    return status;
  }

  // The decoded query items of `url`.
  static std::map<std::string, std::string> queryOf(const std::string& url);
  // The value of the first header named `name`, or none.
  static std::optional<std::string> header(const ORVHttpRequest& request, const std::string& name) {
    for (const auto& [field, value] : request.headers) {
      if (field == name) return value;
    }
    return std::nullopt;
  }
  // The envelope text as a JSON value to compare against.
  static nlohmann::json envelope(const std::string& state, int64_t code, const std::string& msg) {
    return nlohmann::json{{"state", state}, {"data", {{"code", code}, {"msg", msg}}}};
  }

  std::shared_ptr<ORVMemoryPlatform> platform_;
  std::string dir_;
  std::shared_ptr<ORVRecordingDelegate> delegate_;
  std::shared_ptr<ORVGameContext> context_;
  size_t seenLines_ = 0;
};
