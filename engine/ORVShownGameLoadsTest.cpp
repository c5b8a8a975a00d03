// The game's loads as the engine follows them: load numbers and the join's
// events, the page's loads and readiness attributed to the load shown, and
// navigation away from the game page's origin.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "identity/ORVUUIDHelper.h"
#include "tests/support/ORVShownGameTestSupport.h"

namespace {

// Plays games through the engine with an in-memory transport, web view and main queue, and
// compares what the lifecycle delegate is told with what is logged. A test starts a load, lets the
// join's answer arrive, drains the main queue so that the page is shown, then raises page events
// on the web view by hand. Expected events name the load they belong to, so the tests count loads
// along with the engine. Answers complete on another thread, so a test waits for them before it
// reads what they caused.
class ORVShownGameLoadsTest : public ORVShownGameTestBase {};

// --- Loads and the join

TEST_F(ORVShownGameLoadsTest, EachLoadPastTheArgumentCheckTakesTheNextNumberAndTheSentOnesAreLogged) {
  EXPECT_EQ(engine().loadGameWithOptions(nullptr, container_), ORVStatusMissingArgument);  // no number
  // Options that are present but lack a room get past the argument check, so this load uses up
  // number 1 although no join goes out. That is why the two loads sent below are expected as 2 and
  // 3.
  auto noRoom = options();
  noRoom->setRoomId(std::nullopt);
  EXPECT_EQ(engine().loadGameWithOptions(noRoom, container_), ORVStatusNotReady);  // number 1, nothing sent
  EXPECT_TRUE(lifecycle_->events().empty());
  EXPECT_TRUE(lifeLines().empty());

  // The join is told on the calling thread before it reaches the transport.
  size_t requestsWhenSent = 99;
  // Runs for both joins, and the second call overwrites the first. At that moment only the first
  // request has gone out, so the count is 1; it would be 2 if the event came after the send. The
  // starting 99 fails the check if the callback never runs.
  lifecycle_->setOnEvent([&](const std::string& what) {
    if (what == "joinSent") requestsWhenSent = http().requests().size();
  });
  // With both answers held, no join can complete during the checks, so the event list holds just
  // the two joinSent entries.
  http().setHoldAnswers(true);
  ASSERT_EQ(engine().loadGameWithOptions(options("g1"), container_), ORVStatusOK);
  auto absentRoom = options("g7");
  ASSERT_EQ(engine().loadGameWithOptions(absentRoom, container_), ORVStatusOK);
  EXPECT_EQ(requestsWhenSent, 1u);  // before the second one went out
  auto events = lifecycle_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].what, "joinSent");
  EXPECT_EQ(events[0].load, load(2, "g1"));
  EXPECT_EQ(events[1].load, load(3, "g7"));
  for (const auto& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_EQ(lifeLines(),
            (std::vector<std::string>{"INFO load:2 gameId:g1 roomId:r1", "INFO load:3 gameId:g7 roomId:r1"}));
  http().setHoldAnswers(false);
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  // The callback writes to a local by reference, so it is removed before the test returns, once
  // the transport is idle.
  lifecycle_->setOnEvent(nullptr);
}

// An HTTP 200 alone does not make a join succeed: the second answer has no joinUrl, the third has
// one that is not https, and the fourth carries a service code other than 0. The lifecycle
// delegate is told of each the same way as of a lost response.
TEST_F(ORVShownGameLoadsTest, AFailedJoinIsToldAfterGameStateWithItsEnvelopeOnTheCompletionThread) {
  struct Case {
    const char* what;
    ORVHttpResponse answer;
  } cases[] = {
      {"no response", ORVMemoryHttpClient::noResponse()},
      {"no joinUrl", ORVMemoryHttpClient::answer(200, R"({"code":0,"msg":"ok","data":{}})")},
      {"a page over plain http", joinAnswer("http://games.example/g1")},
      {"a service error", ORVMemoryHttpClient::answer(200, R"({"code":1001,"msg":"no such room"})")},
  };
  // Each case makes one load on the same engine, so the expected numbers run 1, 2, 3, 4.
  uint64_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lifecycle_->clear();
    size_t messagesWhenFailed = 0;
    lifecycle_->setOnEvent([&](const std::string& what) {
      // The event's text goes on with the envelope, so only its start is compared. Counting the
      // messages inside the call is what shows the order: a count taken afterwards would be the
      // same either way round.
      if (what.rfind("joinFailed", 0) == 0) messagesWhenFailed = delegate_->messages().size();
    });
    // The delegate keeps the messages of earlier cases, so each case checks for exactly one more
    // than it found.
    size_t before = delegate_->messages().size();
    http().enqueueAnswer(c.answer);
    ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
    ++number;
    ASSERT_TRUE(http().waitUntilIdle());
    auto messages = delegate_->messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().key, "GAME_STATE");
    auto events = lifecycle_->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "joinSent");
    // The lifecycle delegate gets the very text that the host's GAME_STATE message carried.
    EXPECT_EQ(events[1].what, "joinFailed " + messages.back().message);
    EXPECT_EQ(events[1].load, load(number));
    EXPECT_EQ(events[1].thread, messages.back().thread);  // the completion thread
    EXPECT_NE(events[1].thread, std::this_thread::get_id());
    EXPECT_EQ(messagesWhenFailed, before + 1);  // GAME_STATE came first
  }
  lifecycle_->setOnEvent(nullptr);
}

TEST_F(ORVShownGameLoadsTest, AHostWithoutALifecycleDelegateSeesTheSameMessagesStatusesAndLines) {
  // One failed join and one shown page with its events, with and without the
  // lifecycle delegate: the event delegate's calls and every line agree but
  // for the load's number.
  auto run = [&]() {
    std::vector<std::string> seen;
    http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
    seen.push_back(std::to_string(engine().loadGameWithOptions(options(), container_)));
    // The failed join must be over before the next load starts, or its message and lines could
    // land among those of the shown page and the two runs would differ by chance.
    EXPECT_TRUE(http().waitUntilIdle());
    seen.push_back(std::to_string(showGame(container_, kGameUrl)));
    auto webView = shown();
    EXPECT_NE(webView, nullptr);
    // A fatal gtest assertion can only return from a void function, and this lambda returns a
    // list, so the null check is written out. The shorter list then makes the comparison fail too.
    if (!webView) return seen;
    webView->startLoad(kGameAddress);
    webView->finishLoad(kGameAddress);
    webView->postMessageJson("orvaneJSBridge_ready", "{}");
    webView->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{"n":1}})");
    seen.push_back(std::to_string(engine().setOptionWithOperationId(1, "custom", R"({"a":1})")));
    mainQueue().drain();
    for (const auto& m : delegate_->messages()) seen.push_back("onMessage " + m.key + " " + m.message);
    // Both runs use one engine whose load count goes on, so the second run has higher numbers.
    // Masking turns "load:3" into "load:N", and addresses and ids that change from run to run into
    // "*".
    static const std::regex number("load:[0-9]+");
    static const std::regex random("0x[0-9a-fA-F]+|id = [0-9]+");
    for (const std::string& text : texts(newLogLines())) {
      seen.push_back(std::regex_replace(std::regex_replace(text, number, "load:N"), random, "*"));
    }
    return seen;
  };
  // An empty weak pointer is how a host without a lifecycle delegate looks to the engine.
  context_->setLifecycleDelegate(std::weak_ptr<ORVGameLifecycleDelegate>());
  ORVUUIDHelper::uuidForDevice();  // the keychain's once-a-process line, before either run
  newLogLines();
  std::vector<std::string> without = run();
  // The second run has to start where the first did: no game shown, no answers left over, a
  // recorder without messages and the log lines so far taken away.
  engine().leaveGame();
  http().clearAnswers();
  delegate_ = std::make_shared<ORVRecordingDelegate>();
  context_->setDelegate(delegate_);
  context_->setLifecycleDelegate(lifecycle_);
  newLogLines();
  std::vector<std::string> with = run();
  EXPECT_EQ(with, without);
  // Guards against an empty proof: the two runs would also agree if the lifecycle delegate had
  // never been called in the second.
  EXPECT_FALSE(lifecycle_->events().empty());
}

// --- The page's events

TEST_F(ORVShownGameLoadsTest, PageEventsCarryTheLoadShownAndAReplacedWebViewIsNotHeard) {
  auto a = views().createContainer({0, 0, 320, 480});
  auto b = views().createContainer({0, 0, 640, 360});
  // Answers are tied to the join's path, so each load gets its own page whatever order the answers
  // are released in.
  http().setAnswerForPath("/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join",
                          joinAnswer("https://games.example/g1?x=1"));
  http().setAnswerForPath("/cn/v1.0/projects/app1/game-service/games/g2/rooms/r1/users/u1/join",
                          joinAnswer("https://games.example/g2?x=2"));
  http().setHoldAnswers(true);
  ASSERT_EQ(engine().loadGameWithOptions(options("g1"), a), ORVStatusOK);
  ASSERT_EQ(engine().loadGameWithOptions(options("g2"), b), ORVStatusOK);
  // The second load's answer comes first and is shown; then the first one's replaces it.
  ASSERT_TRUE(http().releaseHeld(1));
  // The other join is still held, so the test watches for the task that the answer puts on the
  // main queue. The limit of 20000 waits of one millisecond is at least 20 seconds.
  for (int i = 0; i < 20000 && mainQueue().pendingCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a guard that only ends a hang
  }
  mainQueue().drain();
  auto replaced = shown();
  ASSERT_NE(replaced, nullptr);
  // Taken while this web view is still shown, because the view gives no observer once it is
  // replaced. The test needs the pointer later to send reports that arrive too late.
  ORVWebViewLoadObserver* observer = replaced->loadObserver();
  ASSERT_NE(observer, nullptr);
  ASSERT_TRUE(http().releaseHeld(0));
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  auto webView = shown();
  // The answer that arrives last is shown even though its load is the older one. From here on the
  // page belongs to load 1 and game g1, not to load 2.
  ASSERT_NE(webView, replaced);
  EXPECT_EQ(webView->loadedUrls(), std::vector<std::string>{"https://games.example/g1?x=1"});
  lifecycle_->clear();
  newLogLines();

  struct Case {
    const char* what;
    std::function<bool(ORVMemoryWebView&)> raise;
    std::string told;
    std::string line;
  } cases[] = {
      {"started", [](ORVMemoryWebView& w) { return w.startLoad("https://games.example/g1?x=1#top"); },
       "started https://games.example/g1", "INFO load:1 page load started: https://games.example/g1"},
      {"committed", [](ORVMemoryWebView& w) { return w.commitLoad("https://games.example/g1"); },
       "committed https://games.example/g1", "INFO load:1 page load committed: https://games.example/g1"},
      {"finished", [](ORVMemoryWebView& w) { return w.finishLoad("https://games.example/g1"); },
       "finished https://games.example/g1", "INFO load:1 page load finished: https://games.example/g1"},
      {"failed",
       [](ORVMemoryWebView& w) {
         return w.failLoad(
             {"https://games.example/g1?x=1", "WebKitNetworkError", 7, "Could not connect", false});
       },
       "failed https://games.example/g1 WebKitNetworkError 7 Could not connect",
       "ERROR load:1 page load failed: https://games.example/g1 (WebKitNetworkError 7: Could not connect)"},
      {"failed on TLS",
       [](ORVMemoryWebView& w) {
         // The last field marks a TLS failure. Set to true, it adds " tls" to the event's text and
         // ", a TLS failure" to the line; the case before has false and gets neither.
         return w.failLoad(
             {"https://games.example/g1", "WebKitNetworkError", 1, "Unacceptable TLS certificate", true});
       },
       "failed https://games.example/g1 WebKitNetworkError 1 Unacceptable TLS certificate tls",
       "ERROR load:1 page load failed: https://games.example/g1 (WebKitNetworkError 1: Unacceptable TLS "
       "certificate), a TLS failure"},
      {"not responding", [](ORVMemoryWebView& w) { return w.setWebProcessResponsive(false); }, "unresponsive",
       "WARN load:1 web process is not responding"},
      {"responds again", [](ORVMemoryWebView& w) { return w.setWebProcessResponsive(true); }, "responsive",
       "INFO load:1 web process responds again"},
  };
  // The cases share one web view and run in order, so "responds again" follows the case in which
  // the process stopped responding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lifecycle_->clear();
    ASSERT_TRUE(c.raise(*webView));
    auto events = lifecycle_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, c.told);
    EXPECT_EQ(events[0].load, load(1, "g1"));
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(lifeLines(), std::vector<std::string>{c.line});
  }

  // The replaced web view: its observer was cleared, and a late report is not heard.
  lifecycle_->clear();
  EXPECT_EQ(replaced->loadObserver(), nullptr);
  // These calls go straight to the observer kept from before, since the replaced view no longer
  // leads to it. The observer has to tell by the web view passed in that the report is not about
  // the page shown.
  observer->webViewDidStartLoad(*replaced, "https://games.example/g2");
  observer->webViewDidFinishLoad(*replaced, "https://games.example/g2");
  observer->webViewDidFailLoad(*replaced, {"https://games.example/g2", "d", 1, "m", false});
  observer->webViewWebProcessResponsiveDidChange(*replaced, false);
  observer->webViewWebProcessDidEnd(*replaced, ORVWebProcessEnd::Crashed);
  // The replaced view still takes bridge messages, hence true, but they lead to no event and no
  // line.
  EXPECT_TRUE(replaced->postMessageJson("orvaneJSBridge_ready", "{}"));
  EXPECT_TRUE(replaced->postMessageJson("orvaneJSBridge_console", consoleBody("error", "late")));
  EXPECT_TRUE(lifecycle_->events().empty());
  EXPECT_TRUE(lifeLines().empty());
  EXPECT_EQ(engine().webview(), webView);  // the late end took nothing down
}

TEST_F(ORVShownGameLoadsTest, TheBridgeSaysReadyOnceFromTheTopFrameOfTheGamePage) {
  auto webView = showPage();
  struct Refused {
    const char* what;
    // The flag says whether it is the top frame, the text is the frame's origin. The first case
    // has the game's own origin and is refused for its frame alone; the second is a top frame
    // refused for its origin.
    ORVFrameInfo frame;
    std::string line;
  } refused[] = {
      {"a frame inside",
       {false, "https://games.example"},
       "ERROR message refused: it came from a frame inside the game page (https://games.example), not from "
       "its "
       "top frame"},
      {"another origin",
       {true, "https://ads.example"},
       "ERROR message refused: it came from https://ads.example, it is not the game page's origin "
       "https://games.example"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    // Ready and console messages pass the same check and give the same line when refused. A
    // refused console text is not logged itself.
    for (const char* channel : {"orvaneJSBridge_ready", "orvaneJSBridge_console"}) {
      const std::string body =
          std::string(channel) == "orvaneJSBridge_ready" ? "{}" : consoleBody("log", "x");
      // Posting returns true for a refused message as well, so the refusal shows only in the log
      // line.
      EXPECT_TRUE(webView->postMessageJson(channel, body, r.frame));
      EXPECT_EQ(lifeLines(), std::vector<std::string>{r.line});
    }
  }
  EXPECT_TRUE(lifecycle_->events().empty());

  // The refused ready messages above must not have used up the page's one report, or this one
  // would go untold.
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_ready", "{}"));
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_ready", "{}"));  // said once per page
  auto events = lifecycle_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, "ready");
  EXPECT_EQ(events[0].load, load(1));
  EXPECT_EQ(lifeLines(), std::vector<std::string>{"INFO load:1 page ready"});
  EXPECT_TRUE(delegate_->messages().empty());  // neither channel is the host's message

  // A new document says it again.
  webView->startLoad(kGameAddress);
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_ready", "{}"));
  EXPECT_EQ(lifecycle_->whats(),
            (std::vector<std::string>{"ready", "started " + std::string(kGameAddress), "ready"}));
}

// --- Navigation away

TEST_F(ORVShownGameLoadsTest, NavigationToAnotherOriginIsToldFollowedOrRefused) {
  // Set before any navigation, since the answer for partner.example depends on it. The return
  // value of navigate says whether the view may go there.
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({"https://partner.example"}));
  auto webView = showPage();
  EXPECT_TRUE(webView->navigate("https://games.example/g1/level2?x=1"));  // the game's own origin: not told
  EXPECT_FALSE(webView->navigate("https://evil.example/phish?token=1#f"));
  EXPECT_TRUE(webView->navigate("https://partner.example/lobby?room=r1"));
  auto events = lifecycle_->events();
  ASSERT_EQ(events.size(), 2u);
  // The delegate is told the address without query and fragment, here without "?token=1#f".
  EXPECT_EQ(events[0].what, "refused https://evil.example/phish");
  EXPECT_EQ(events[1].what, "followed https://partner.example/lobby");
  for (const auto& e : events) EXPECT_EQ(e.load, load(1));
  // Only the refusal leaves a line here; the followed navigation is told to the delegate alone.
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR the game view does not go to "
                                     "https://evil.example/phish?token=1#f: it is not the game page's "
                                     "origin https://games.example"});
}

// What the game view's navigation delegate lists as the top frame's origins,
// for a web engine that holds loads to others back before they are sent: the
// game page's origin and those the host trusts at the time, each once.
TEST_F(ORVShownGameLoadsTest, TheTopFramesOriginsAreTheGamesAndTheTrustedOnesOfTheMoment) {
  auto webView = showPage();
  // Kept from before the game is left, because the view gives no delegate afterwards and the last
  // check still asks this one.
  ORVNavigationDelegate* delegate = webView->navigationDelegate();
  ASSERT_NE(delegate, nullptr);
  using Origins = std::vector<std::string>;
  struct Case {
    const char* what;
    Origins trusted;
    Origins listed;
  } cases[] = {
      {"the game's alone", {}, {"https://games.example"}},
      {"and a trusted one",
       {"https://partner.example"},
       {"https://games.example", "https://partner.example"}},
      {"the game's own trusted too, listed once",
       {"https://games.example", "https://cdn.example"},
       {"https://games.example", "https://cdn.example"}},
  };
  // The page stays the same while the setting changes, so the list must be built at each call.
  // Each setting replaces the one before: partner.example is gone again in the third case. The
  // game's origin comes first, then the trusted ones in the order given.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(ORVSettings::setTrustedPageOrigins(c.trusted));
    EXPECT_EQ(delegate->mainFrameOrigins(), std::optional<Origins>(c.listed));
  }
  // Once the game is left, no game page is shown and every address may be gone to.
  engine().leaveGame();
  EXPECT_EQ(webView->navigationDelegate(), nullptr);
  // No value means no limit, which differs from an empty list that would allow no origin.
  EXPECT_EQ(delegate->mainFrameOrigins(), std::nullopt);
}

}  // namespace
