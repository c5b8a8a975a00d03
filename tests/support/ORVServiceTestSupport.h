// Test support for the game-service client: a caller, the shared logger at
// DEBUG writing into a temporary folder, and a recorder of completions that a
// test can wait on. Used by the unit tests beside the code and by the
// integration tests against the reference service. The caller's token is the
// canary, and the folder is checked for it before it goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "service/ORVCallerSnapshot.h"
#include "service/ORVServiceRequest.h"
#include "tests/support/ORVTestFolder.h"

// Records every completion it hands out, with the thread it ran on.
class ORVCompletionRecorder {
 public:
  struct Entry {
    int tag;
    std::optional<nlohmann::json> result;
    std::optional<std::string> error;
    std::thread::id thread;
  };

  // A completion that records its outcome under `tag`.
  ORVServiceCompletion completion(int tag = 0) {
    return [this, tag](std::optional<nlohmann::json> result, std::optional<std::string> error) {
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back({tag, std::move(result), std::move(error), std::this_thread::get_id()});
      changed_.notify_all();
    };
  }

  // Waits until `count` completions have run in all; false after `timeout`.
  bool waitForCalls(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return entries_.size() >= count; });
  }

  std::vector<Entry> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }

  // The only entry; fails the test when there is not exactly one.
  Entry single() const {
    auto all = entries();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Entry{} : all.front();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
};

// An envelope text read back: its state, code and msg.
struct ORVEnvelope {
  std::string state;
  int64_t code = 0;
  nlohmann::json msg;

  static ORVEnvelope parse(const std::optional<std::string>& text) {
    ORVEnvelope envelope;
    EXPECT_TRUE(text.has_value());
    if (!text) return envelope;
    nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    EXPECT_TRUE(json.is_object()) << *text;
    if (!json.is_object()) return envelope;
    EXPECT_EQ(json.size(), 2u) << *text;
    envelope.state = json.value("state", "");
    const nlohmann::json& data = json.value("data", nlohmann::json::object());
    EXPECT_EQ(data.size(), 2u) << *text;
    envelope.code = data.value("code", int64_t{0});
    envelope.msg = data.value("msg", nlohmann::json());
    return envelope;
  }
};

// A caller with appId "app1", uid "user-1" and kToken; the shared logger at
// DEBUG into a temporary folder; settings back to their defaults.
class ORVServiceTestBase : public ::testing::Test {
 protected:
  static constexpr const char* kToken = orvtest::kCanary;

  void SetUp() override {
    ORVSettings::reset();
    dir_ = orvtest::makeTestFolder("orvane-service");
    ASSERT_FALSE(dir_.empty());
    logconfig_ = std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug);
    ORVLogger::sharedLogger().configWith(logconfig_);
    caller_.appId = "app1";
    caller_.uid = "user-1";
    caller_.token = std::string(kToken);
    caller_.logClass = "ORVServiceTest";
  }

  void TearDown() override {
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    orvtest::removeTestFolder(dir_);
    ORVSettings::reset();
  }

  // caller_ addressing the production endpoint as it is set now.
  ORVCallerSnapshot caller() const {
    ORVCallerSnapshot caller = caller_;
    caller.endpoint = ORVSettings::productionEndpoint();
    return caller;
  }

  // Every log line written so far.
  std::string logText() const {
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    std::ifstream in(dir_ + "/OrvaneGame.log", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The request log lines ("url:..."), in order.
  std::vector<std::string> requestLogLines() const {
    std::vector<std::string> lines;
    std::istringstream in(logText());
    for (std::string line; std::getline(in, line);) {
      if (line.find("requestWithUrl_block_invoke") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  std::string dir_;
  std::shared_ptr<ORVLogConfig> logconfig_;
  ORVCallerSnapshot caller_;
  ORVCompletionRecorder recorder_;
};
