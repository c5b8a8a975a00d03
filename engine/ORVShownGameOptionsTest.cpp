// The host's options held for the game page: evaluated at once without the
// setting, else held until the page is ready and evaluated in order through
// the page guard, and dropped with their lines when the page goes.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/ORVShownGameTestSupport.h"

namespace {

// Checks when an option's script reaches the page: at once, after the page is ready, or not at
// all. The tests give options at chosen points between the load and the ready page, then compare
// the scripts the web view has evaluated and the lines logged. Holding the join's answer keeps the
// page away for as long as a test needs.
class ORVShownGameOptionsTest : public ORVShownGameTestBase {};

// --- Held options

TEST_F(ORVShownGameOptionsTest, WithoutTheSettingOptionsAreEvaluatedAtOnceAsBefore) {
  http().setHoldAnswers(true);
  http().enqueueAnswer(joinAnswer(kGameUrl));
  ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  auto webView = shown();
  ASSERT_NE(webView, nullptr);
  newLogLines();
  // Neither a ready message nor a finished load has come, yet the script runs, since nothing has
  // turned the holding on.
  EXPECT_EQ(engine().setOptionWithOperationId(1, "custom", R"({"a":1})"), ORVStatusOK);  // not ready yet
  EXPECT_EQ(webView->evaluatedScripts(),
            std::vector<std::string>{R"(window.notifyMessage("custom",{"a":1}))"});
  for (const auto& text : texts(newLogLines())) EXPECT_EQ(text.find("held"), std::string::npos) << text;
}

TEST_F(ORVShownGameOptionsTest, HeldOptionsWaitForTheReadyPageAndGoInOrderThroughTheGuard) {
  ORVSettings::setHoldsOptionsUntilReady(true);
  // Either signal alone must release the options; a page that never speaks to the bridge still
  // gets them when it finishes.
  struct Case {
    const char* what;
    std::function<void(ORVMemoryWebView&)> ready;
  } cases[] = {
      {"the bridge says ready", [](ORVMemoryWebView& w) { w.postMessageJson("orvaneJSBridge_ready", "{}"); }},
      {"the page finished", [](ORVMemoryWebView& w) { w.finishLoad(kGameAddress); }},
  };
  // The first round ends with a ready page, so the second also shows that a new load starts the
  // holding again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http().setHoldAnswers(true);
    http().enqueueAnswer(joinAnswer(kGameUrl));
    ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
    newLogLines();
    // Before the page is there, and after it is shown but not ready.
    EXPECT_EQ(engine().setOptionWithOperationId(1, "first", R"({"n":1})"), ORVStatusOK);
    http().releaseAllHeld();
    ASSERT_TRUE(http().waitUntilIdle());
    mainQueue().drain();
    auto webView = shown();
    ASSERT_NE(webView, nullptr);
    EXPECT_EQ(engine().setOptionWithOperationId(2, "second", "[2]"), ORVStatusOK);
    // Options with missing or invalid arguments are turned down before the queue: they return
    // their error at once, and their scripts never appear among the released ones.
    EXPECT_EQ(engine().setOptionWithOperationId(3, "SEND_BARRAGE", std::nullopt), ORVStatusMissingArgument);
    EXPECT_EQ(engine().setOptionWithOperationId(4, "third", "not json"), ORVStatusInvalidArgument);
    EXPECT_TRUE(webView->evaluatedScripts().empty());
    auto lines = texts(newLogLines());
    auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // This line is written when the option is given, not when its script runs: the lines were read
    // before the page became ready.
    EXPECT_TRUE(has(R"(INFO evaluateJavaScript:window.notifyMessage("first",{"n":1}))"));
    EXPECT_TRUE(has("INFO option first held until the game page is ready"));
    EXPECT_TRUE(has("INFO option second held until the game page is ready"));
    for (const auto& line : lines) EXPECT_EQ(line.find("option third"), std::string::npos) << line;

    c.ready(*webView);
    EXPECT_EQ(webView->evaluatedScripts(),
              (std::vector<std::string>{R"(window.notifyMessage("first",{"n":1}))",
                                        R"(window.notifyMessage("second",[2]))"}));
    EXPECT_EQ(engine().setOptionWithOperationId(5, "later", "5"), ORVStatusOK);  // ready: at once
    // The two released scripts and the one for "later", which did not wait.
    EXPECT_EQ(webView->evaluatedScripts().size(), 3u);
    mainQueue().drain();
  }

  // A released option still passes the guard: the view now shows another origin.
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({"https://partner.example"}));
  http().setHoldAnswers(false);
  http().enqueueAnswer(joinAnswer(kGameUrl));
  ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  auto webView = shown();
  EXPECT_EQ(engine().setOptionWithOperationId(6, "guarded", "{}"), ORVStatusOK);
  ASSERT_TRUE(webView->navigate("https://partner.example/lobby"));
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({}));
  newLogLines();
  // Finishing on the partner's page still releases the queue, but the guard then stops the script.
  // The option is not put back to wait.
  webView->finishLoad("https://partner.example/lobby");
  EXPECT_TRUE(webView->evaluatedScripts().empty());
  auto lines = texts(newLogLines());
  EXPECT_NE(
      std::find(
          lines.begin(), lines.end(),
          "ERROR guarded not evaluated: the game view shows https://partner.example, it is not the game "
          "page's origin https://games.example"),
      lines.end());
}

TEST_F(ORVShownGameOptionsTest, HeldOptionsAreDroppedWithTheirLinesWhenThePageTheyWaitForGoes) {
  ORVSettings::setHoldsOptionsUntilReady(true);
  struct Case {
    const char* what;
    std::function<void()> drop;
    std::string why;
  } cases[] = {
      {"a new load",
       [this] {
         // The answer stays held, so the outcome of the new join cannot add lines of its own
         // before the check.
         http().setHoldAnswers(true);
         EXPECT_EQ(engine().loadGameWithOptions(options("g2"), container_), ORVStatusOK);
       },
       "a new game is loading"},
      {"leaveGame", [] { engine().leaveGame(); }, "the game left"},
      {"destroy", [] { engine().destroy(); }, "the game left"},
      {"cleanGame", [] { engine().cleanGame(); }, "the game left"},
      {"reloadGame", [] { EXPECT_EQ(engine().reloadGame(), ORVStatusOK); }, "the page loads again"},
      {"the web process ended", [this] { EXPECT_TRUE(shown()->endWebProcess(ORVWebProcessEnd::Crashed)); },
       "the web process ended"},
  };
  // Each round shows a page again on the same engine, so every way of dropping the options must
  // leave it able to load another game.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case leaves answers held, and showPage needs its join answered.
    http().setHoldAnswers(false);
    auto webView = showPage();
    EXPECT_EQ(engine().setOptionWithOperationId(1, "one", "1"), ORVStatusOK);
    EXPECT_EQ(engine().setOptionWithOperationId(2, "two", "2"), ORVStatusOK);
    newLogLines();
    c.drop();
    std::vector<std::string> dropped;
    for (const auto& line : lifeLines()) {
      // The other lines that the drop causes are passed over; what counts is one warning for each
      // option, in the order given, with the reason.
      if (line.rfind("WARN option", 0) == 0) dropped.push_back(line);
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{"WARN option one dropped: " + c.why,
                                                 "WARN option two dropped: " + c.why}));
    // Nothing of them runs later.
    webView->postMessageJson("orvaneJSBridge_ready", "{}");
    webView->finishLoad(kGameAddress);
    // A page may or may not be shown now, depending on the case. If one is, making it ready must
    // not bring back an option meant for the page before.
    if (auto now = shown()) {
      now->postMessageJson("orvaneJSBridge_ready", "{}");
      now->finishLoad(kGameAddress);
      for (const auto& script : now->evaluatedScripts()) EXPECT_EQ(script.find("\"one\""), std::string::npos);
    }
    EXPECT_TRUE(webView->evaluatedScripts().empty());
    // Lets the held join of the first case finish here, so that it cannot complete in the middle
    // of the next round.
    http().releaseAllHeld();
    ASSERT_TRUE(http().waitUntilIdle());
    mainQueue().drain();
  }

  // A failed join drops what waited for it.
  http().setHoldAnswers(true);
  http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
  ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
  // Held although no page exists; the failed join means none will come, so the option is dropped
  // rather than kept for a later load.
  EXPECT_EQ(engine().setOptionWithOperationId(1, "waiting", "1"), ORVStatusOK);
  newLogLines();
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  EXPECT_EQ(lifeLines(), std::vector<std::string>{"WARN option waiting dropped: the join failed"});
  // And options are no longer held once nothing is on its way.
  http().setHoldAnswers(false);
  auto webView = showPage();
  // Finishing makes the page ready, which ends the holding, and leaving the game must not start it
  // again.
  webView->finishLoad(kGameAddress);
  engine().leaveGame();
  newLogLines();
  // With no web view there is nothing to evaluate in, and the host still gets OK.
  EXPECT_EQ(engine().setOptionWithOperationId(1, "nowhere", "1"), ORVStatusOK);
  for (const auto& line : texts(newLogLines())) EXPECT_EQ(line.find("held"), std::string::npos) << line;
}

}  // namespace
