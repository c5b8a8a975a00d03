// A game end to end in a real web view of either toolkit: joined through the
// real curl client at the reference game service, shown in a window of the
// toolkit, talking both ways, resized with its container and taken down.
// Each toolkit's test program instantiates these cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/realview/ORVGameFixture.h"

namespace orvtest {

TEST_P(ORVRealGameTest, AJoinShowsThePageWhoseMessagesReachTheDelegateAsCompactJson) {
  joinEcho();
  auto webView = engine().webview();
  ASSERT_NE(webView, nullptr);
  EXPECT_TRUE(toolkit().standsIn(webView, container_));

  std::string ready = delegate_->messagesFor("ready").at(0);
  nlohmann::ordered_json payload = nlohmann::ordered_json::parse(ready);
  EXPECT_EQ(payload.dump(), ready);  // compact, in the page's member order
  EXPECT_EQ(payload["nested"], nlohmann::ordered_json::parse(R"({"list":[1,"two",true,null]})"));
  EXPECT_EQ(payload["n"], 3);
  // The page is the one the service's answer named for this room.
  std::string search = payload["search"].get<std::string>();
  EXPECT_NE(search.find("roomId=r1"), std::string::npos) << search;
  EXPECT_NE(search.find("userId=u1"), std::string::npos) << search;

  auto events = service_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "join");
  EXPECT_EQ(events[0].uid, "host-user");
  EXPECT_TRUE(delegate_->messagesFor("GAME_STATE").empty());
}

TEST_P(ORVRealGameTest, ASetOptionReachesThePageWithTheExactIdAndArgs) {
  joinEcho();
  EXPECT_EQ(
      echoOf("SCORE", R"({"a":[1,2],"s":"x\"y"})"),
      nlohmann::json::parse(R"({"optionId":"SCORE","argsType":"object","args":{"a":[1,2],"s":"x\"y"}})"));
  // Quotes, backslashes and U+007F, alone and in the order a transport might spell them.
  EXPECT_EQ(
      echoOf("SCORE", R"({"s":"\"\\\u007f\u007fq\u007fb\u007fd\\u007f\\\"","\u007f\"k":"\\"})"),
      nlohmann::json::parse(
          R"({"optionId":"SCORE","argsType":"object","args":{"s":"\"\\\u007f\u007fq\u007fb\u007fd\\u007f\\\"","\u007f\"k":"\\"}})"));
  EXPECT_EQ(echoOf("we\"ird\\id", "7"),
            nlohmann::json::parse(R"({"optionId":"we\"ird\\id","argsType":"number","args":7})"));
  EXPECT_EQ(echoOf("GET_GAME_LIST", std::nullopt),
            nlohmann::json::parse(R"({"optionId":"GET_GAME_LIST","argsType":"undefined","args":null})"));

  // A page that throws: the evaluation's error reaches the log.
  EXPECT_EQ(engine().setOptionWithOperationId(12, "THROW", "{}"), ORVStatusOK);
  EXPECT_TRUE(runUntil([&] { return logText().find("thrown by the page") != std::string::npos; }));
  EXPECT_NE(logText().find("ORVLogger(ERROR)"), std::string::npos);
}

TEST_P(ORVRealGameTest, ResizingTheContainerResizesTheWebView) {
  joinEcho();
  auto webView = engine().webview();
  ASSERT_NE(webView, nullptr);
  auto sameSize = [&] { return toolkit().fills(webView, container_); };
  ASSERT_TRUE(runUntil(sameSize)) << toolkit().sizesOf(webView, container_);
  ORVRect before = container_->bounds();

  window_->resize(640, 360);
  ASSERT_TRUE(runUntil([&] { return container_->bounds() != before && sameSize(); }, 10))
      << container_->bounds().description() << " " << toolkit().sizesOf(webView, container_) << " frame "
      << webView->frame().description();
  EXPECT_EQ(webView->frame(), container_->bounds());
  EXPECT_EQ(container_->bounds().width, 640);
  EXPECT_EQ(container_->bounds().height, 360);
}

TEST_P(ORVRealGameTest, LeaveGameTakesTheViewDown) {
  joinEcho();
  auto counter = toolkit().watchObjects();
  counter->watch(engine().webview());
  EXPECT_EQ(engine().leaveGame(), ORVStatusOK);
  EXPECT_EQ(engine().webview(), nullptr);
  EXPECT_EQ(engine().containerView(), nullptr);
  EXPECT_EQ(childCount(), 0);
  EXPECT_TRUE(runUntil([&] { return counter->alive() == 0; }));
  EXPECT_EQ(childCount(), 0);

  // The container is free for the next game.
  joinEcho();
  EXPECT_EQ(childCount(), 1);
}

// Each cycle puts a game view up (web view, channel, observation) and takes
// it down: the web view's widget and the page state it owns must be freed,
// and the container left empty. A page load starts a web process, so the
// cycles that load a page are fewer, each waiting for the page to speak.
TEST_P(ORVRealGameTest, LoadAndLeaveCyclesLeakNothing) {
  auto counter = toolkit().watchObjects();
  struct Round {
    int cycles;
    bool load;
  } rounds[] = {{1000, false}, {50, true}};
  int cycles = 0;
  for (const auto& round : rounds) {
    for (int i = 0; i < round.cycles; ++i, ++cycles) {
      if (round.load) {
        // The page is up and has spoken before the game is left.
        ASSERT_NO_FATAL_FAILURE(joinEcho()) << "cycle " << i;
      } else {
        engine().configWebView(container_);
      }
      auto webView = engine().webview();
      ASSERT_NE(webView, nullptr);
      counter->watch(webView);
      webView.reset();
      engine().leaveGame();
      ASSERT_TRUE(runUntil([&] { return counter->alive() == 0; }))
          << "cycle " << i << ": " << counter->alive() << " objects still alive";
    }
  }
  EXPECT_EQ(counter->watched(), 2 * cycles);
  EXPECT_EQ(cycles, 1050);
  EXPECT_EQ(childCount(), 0);
}

}  // namespace orvtest
