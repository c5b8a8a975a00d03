// The engine's entry: the single instance, versions, set-up and token renewal.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "orvane/ORVLogger.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/support/ORVTestFolder.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

// The console output since CaptureStdout(), once the shared logger has written it.
std::string capturedConsole() {
  // Log lines are written on the logger's queue, so ending the capture without this wait could
  // miss lines still pending and make a "prints nothing" check pass by accident.
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  return GetCapturedStdout();
}

TEST(OrvaneGameEngineVersionTest, VersionValuesAreFixedAndIndependent) {
  EXPECT_EQ(OrvaneGameEngine::getVersion(), "1.0.0");  // before any sharedInstance()
  EXPECT_EQ(OrvaneGameEngineKitVersionNumber, 1.0);
  EXPECT_STREQ(reinterpret_cast<const char*>(OrvaneGameEngineKitVersionString),
               "@(#)PROGRAM:OrvaneGameEngineKit  PROJECT:OrvaneGameEngineKit-1\n");
}

TEST(OrvaneGameEngineVersionTest, OptionIdentifiersHaveTheirExactValues) {
  EXPECT_STREQ(ORVOptionIDGetGameList, "GET_GAME_LIST");
  EXPECT_STREQ(ORVOptionIDGameState, "GAME_STATE");
  EXPECT_STREQ(ORVOptionIDSendGift, "SEND_GIFT");
  EXPECT_STREQ(ORVOptionIDSendBarrage, "SEND_BARRAGE");
  EXPECT_STREQ(ORVOptionIDSetEnv, "set_game_center_test_env");
  // The identifier is matched by exact case. Wrapping it in std::string makes this compare the
  // text; two bare char pointers would compare as addresses and differ whatever they held.
  EXPECT_NE(std::string(ORVOptionIDSetEnv), "SET_GAME_CENTER_TEST_ENV");
}

// The values -4 and 1 lie just outside the known range of -3 to 0. INT64_MIN is the edge case for
// printing the number, because its magnitude does not fit in int64_t and negating it first would
// overflow.
TEST(OrvaneGameEngineVersionTest, EveryStatusHasItsTextAndAnUnknownOneSaysSo) {
  struct Case {
    int64_t status;
    const char* text;
  } cases[] = {
      {ORVStatusOK, "ok"},
      {ORVStatusInvalidArgument, "invalid argument"},
      {ORVStatusMissingArgument, "missing argument"},
      {ORVStatusNotReady, "not ready"},
      {-4, "unknown status -4"},
      {1, "unknown status 1"},
      {INT64_MIN, "unknown status -9223372036854775808"},
      {INT64_MAX, "unknown status 9223372036854775807"},
  };
  for (const Case& c : cases) EXPECT_EQ(ORVStatusDescription(c.status), c.text) << c.status;
}

// The engine is one per process, so the initial-state checks at the end hold only if no earlier
// test in the same process has set a context, options or the environment switch.
TEST(OrvaneGameEngineSharedTest, ConcurrentFirstCallsGetOneEngineInItsInitialState) {
  std::vector<std::thread> threads;
  std::vector<OrvaneGameEngine*> seen(16, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed. The
    // index is captured by value because the loop goes on changing it, and the results are read
    // only after every join.
    threads.emplace_back([&, i] { seen[i] = &OrvaneGameEngine::sharedInstance(); });
  }
  for (auto& thread : threads) thread.join();
  for (auto* engine : seen) EXPECT_EQ(engine, seen[0]);
  EXPECT_FALSE(seen[0]->devEnv());
  EXPECT_EQ(seen[0]->gameContext(), nullptr);
  EXPECT_EQ(seen[0]->gameOptions(), nullptr);
  EXPECT_EQ(seen[0]->webview(), nullptr);
  EXPECT_EQ(seen[0]->containerView(), nullptr);
}

class OrvaneGameEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
    dir_ = orvtest::makeTestFolder("orvane-engine");
    ASSERT_FALSE(dir_.empty());
  }
  // The order matters: queued log writes must finish before the folder holding the log file is
  // removed.
  void TearDown() override {
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    orvtest::removeTestFolder(dir_);
    ORVPlatform::setCurrent(nullptr);
  }

  // Each call builds a new record, but all of them in one test log to the same file unless the
  // test replaces the log configuration.
  std::shared_ptr<ORVGameContext> context(const std::string& token = orvtest::canaryToken("-1")) {
    auto ctx = std::make_shared<ORVGameContext>();
    ctx->setAppId("app1");
    ctx->setUid("u1");
    ctx->setNaloToken(token);
    ctx->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/engine.log"));
    return ctx;
  }

  // This is the process-wide instance, so the fixture builds no fresh engine for each test.
  OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }
  std::shared_ptr<ORVMemoryPlatform> platform_;
  std::string dir_;
};

TEST_F(OrvaneGameEngineTest, SetupKeepsTheContextAndConfiguresTheLogger) {
  EXPECT_EQ(engine().setupEngineWithGameContext(nullptr), ORVStatusMissingArgument);
  EXPECT_EQ(engine().gameContext(), nullptr);

  auto first = context();
  EXPECT_EQ(engine().setupEngineWithGameContext(first), ORVStatusOK);
  EXPECT_EQ(engine().gameContext(), first);  // the very record, not a copy
  EXPECT_EQ(ORVLogger::sharedLogger().logConfig(), first->logconfig());
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/engine.log"));

  EXPECT_EQ(engine().setupEngineWithGameContext(nullptr), ORVStatusMissingArgument);
  EXPECT_EQ(engine().gameContext(), first);  // an absent context keeps the earlier one

  auto second = context();
  second->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/missing/folder.log"));
  EXPECT_EQ(engine().setupEngineWithGameContext(second),
            ORVStatusOK);  // a failing log file does not fail set-up
  EXPECT_EQ(engine().gameContext(), second);

  auto noLog = context();
  noLog->setLogconfig(nullptr);
  EXPECT_EQ(engine().setupEngineWithGameContext(noLog), ORVStatusOK);
  EXPECT_EQ(ORVLogger::sharedLogger().logConfig(), second->logconfig());  // nothing to hand over
}

// Both a present and an absent token give ORVStatusNotReady, so a missing context takes precedence
// over a missing token. It needs an engine that holds no context yet.
TEST_F(OrvaneGameEngineTest, RenewTokenBeforeSetupReturnsNotReadyAndPrintsNothing) {
  CaptureStdout();
  EXPECT_EQ(engine().renewToken(orvtest::canaryToken("-new")), ORVStatusNotReady);
  EXPECT_EQ(engine().renewToken(std::nullopt), ORVStatusNotReady);
  EXPECT_EQ(capturedConsole(), "");
}

TEST_F(OrvaneGameEngineTest, RenewTokenOutcomesAndTheirLogLines) {
  auto ctx = context(orvtest::canaryToken("-1"));
  ASSERT_EQ(engine().setupEngineWithGameContext(ctx), ORVStatusOK);
  // The rows run in order on one context, so each starts from the token the row before left: the
  // absent token keeps "-1", the next row stores "-2", and the empty string counts as a value and
  // replaces it.
  struct Case {
    const char* what;
    std::optional<std::string> token;
    int64_t status;
    std::string tokenAfter;
    bool errorLine;
  } cases[] = {
      {"absent token", std::nullopt, ORVStatusMissingArgument, orvtest::canaryToken("-1"), true},
      {"new token", orvtest::canaryToken("-2"), ORVStatusOK, orvtest::canaryToken("-2"), false},
      {"empty token", std::string(""), ORVStatusOK, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureStdout();
    EXPECT_EQ(engine().renewToken(c.token), c.status);
    std::string out = capturedConsole();
    EXPECT_EQ(ctx->naloToken(), c.tokenAfter);
    EXPECT_NE(out.find("ORVLogger(INFO) "), std::string::npos) << out;
    // Comparing two booleans checks both directions: the error line must appear for the absent
    // token and must not appear for the others.
    EXPECT_EQ(out.find("ORVLogger(ERROR) ") != std::string::npos, c.errorLine) << out;
    if (c.errorLine) {
      EXPECT_NE(out.find("(_gameContext or token is nil)"), std::string::npos);
    }
    EXPECT_EQ(out.find(orvtest::kCanary), std::string::npos) << "the token reached the console";
  }
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  std::ifstream file(dir_ + "/engine.log");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Finding the method's name proves the file was written and read; an empty file would pass the
  // token check below without testing anything.
  EXPECT_NE(text.find("renewToken"), std::string::npos);
  EXPECT_EQ(text.find(orvtest::kCanary), std::string::npos) << "the token reached the log file";
}

TEST_F(OrvaneGameEngineTest, MaskedTokenHidesTheLengthToo) {
  auto ctx = context();
  ASSERT_EQ(engine().setupEngineWithGameContext(ctx), ORVStatusOK);
  // The text before " (Line" is cut off so that only the rest of the output is compared. If that
  // marker is missing, substr throws for npos and the test fails instead of comparing two empty
  // strings.
  auto lineFor = [&](const std::string& token) {
    CaptureStdout();
    engine().renewToken(token);
    std::string out = capturedConsole();
    return out.substr(out.find(" (Line"));
  };
  // A mask with one character for each token character would make these two outputs differ in
  // length.
  EXPECT_EQ(lineFor(orvtest::canaryToken()), lineFor(orvtest::canaryToken(std::string(300, 'b'))));
}

TEST_F(OrvaneGameEngineTest, FieldsChangedOnTheHostsRecordAreSeenByTheEngine) {
  auto ctx = context();
  ASSERT_EQ(engine().setupEngineWithGameContext(ctx), ORVStatusOK);
  ctx->setNaloToken(orvtest::canaryToken("-set-directly"));
  ctx->setAppId(std::nullopt);
  EXPECT_EQ(engine().gameContext()->naloToken(), orvtest::canaryToken("-set-directly"));
  EXPECT_EQ(engine().gameContext()->appId(), std::nullopt);

  auto options = std::make_shared<ORVGameOptions>();
  engine().setGameOptions(options);
  // The change comes after the hand-over on purpose: the engine shows "r9" only if it shares the
  // options object and took no copy.
  options->setRoomId("r9");
  EXPECT_EQ(engine().gameOptions()->roomId(), "r9");

  engine().setDevEnv(true);
  EXPECT_TRUE(engine().devEnv());
}

}  // namespace
