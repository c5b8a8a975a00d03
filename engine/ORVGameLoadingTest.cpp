// Game loading: the refusals, the join request's parameters and signed set,
// the answers that become "GAME_STATE", and the showing of the joined page.
#include <gtest/gtest.h>

#include "identity/ORVUUIDHelper.h"
#include "orvane/ORVSettings.h"
#include "service/ORVRequestSigning.h"
#include "tests/support/ORVEngineTestSupport.h"

namespace {

// Drives loadGameWithOptions against an in-memory HTTP client, in-memory views and a main queue
// drained by hand, so a test can stop between the call, the answer and the showing of the page.
// The usual order is to queue an answer, call the engine, wait until the client is idle and then
// drain the queue. newLogLines() hands out what was logged since its last use, so a bare call to
// it discards earlier lines. Table-driven tests share one engine across their cases and therefore
// compare against counts taken beforehand.
constexpr const char kJoinPath[] = "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join";
// Written out in full rather than built with the engine's path helpers, so a change in how the
// address is put together makes the comparison fail.
constexpr const char kProductionJoin[] =
    "https://game-service.orvane.example/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join";

class ORVGameLoadingTest : public ORVEngineTestBase {
 protected:
  // The only request sent so far.
  ORVHttpRequest onlyRequest() {
    // A wrong count is reported but does not stop the helper, so an empty list must yield a blank
    // request instead of calling front() on it.
    auto requests = http().requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? ORVHttpRequest{} : requests.front();
  }
  // Without a "?" find gives npos, and substr then returns the whole address.
  static std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }
};

TEST_F(ORVGameLoadingTest, AbsentOptionsOrViewAreRefusedAndNothingIsKept) {
  auto container = views().createContainer({0, 0, 1, 1});
  struct Case {
    const char* what;
    std::shared_ptr<ORVGameOptions> options;
    std::shared_ptr<ORVView> view;
  } cases[] = {
      {"no options", nullptr, container},
      {"no view", options(), nullptr},
      {"neither", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    newLogLines();
    EXPECT_EQ(engine().loadGameWithOptions(c.options, c.view), ORVStatusMissingArgument);
    auto lines = texts(newLogLines());
    // The INFO line with the arguments is written before they are checked, so a refused call
    // leaves two lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("INFO options:", 0), 0u) << lines[0];
    // Which text is expected depends on the case: a present view describes itself, an absent one
    // is written as "(null)".
    EXPECT_NE(lines[0].find(c.view ? "ORVMemoryView" : "view:(null)"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(c.options ? "<ORVGameOptions: 0x" : "options:(null)"), std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "ERROR options or view is nil");
    // The refusal returns before setGameOptions runs, so even the case that did pass options
    // leaves none behind.
    EXPECT_EQ(engine().gameOptions(), nullptr);
  }
  EXPECT_TRUE(http().requests().empty());
}

TEST_F(ORVGameLoadingTest, WithoutAJoinAddressNothingIsSentButTheOptionsAreKept) {
  auto container = views().createContainer({0, 0, 1, 1});
  struct Case {
    const char* what;
    void (*change)(ORVGameContext&, ORVGameOptions&);
  } cases[] = {
      {"context without appId", [](ORVGameContext& c, ORVGameOptions&) { c.setAppId(std::nullopt); }},
      {"no gameId", [](ORVGameContext&, ORVGameOptions& o) { o.setGameId(std::nullopt); }},
      {"no roomId", [](ORVGameContext&, ORVGameOptions& o) { o.setRoomId(std::nullopt); }},
      {"no userId", [](ORVGameContext&, ORVGameOptions& o) { o.setUserId(std::nullopt); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The context is shared by the cases and the first one clears its appId; without setting it
    // again the later cases would fail for that reason and not for their own.
    context_->setAppId("app1");
    auto gameOptions = options();
    c.change(*context_, *gameOptions);
    newLogLines();
    EXPECT_EQ(engine().loadGameWithOptions(gameOptions, container), ORVStatusNotReady);
    auto lines = texts(newLogLines());
    // The line with the load's number comes only after a join address could be built, so here
    // there is just the argument line and the error.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "ERROR url is nil");
    // The options are stored before the identifiers are checked, hence they stay although the load
    // is refused.
    EXPECT_EQ(engine().gameOptions(), gameOptions);
  }
  EXPECT_TRUE(http().requests().empty());
}

TEST_F(ORVGameLoadingTest, TheJoinSendsItsParametersAndSignsOnlyTheSignedSet) {
  auto container = views().createContainer({0, 0, 1, 1});
  auto gameOptions = options();
  // "language" and "timestamp" clash with the engine's own parameters and must lose. The others go
  // through: a number becomes the text 5, an object its compact JSON, and the title survives only
  // if its "&" and "=" are percent-encoded.
  gameOptions->setOptions(
      R"({"language":"xx","timestamp":"1","extra":5,"nested":{"a":[1]},"title":"a&b=c"})");
  // The largest 32-bit value shows that the number is widened without a sign: read as a signed
  // 32-bit integer it would come out as -1.
  platform_->setNextRandom(0xFFFFFFFFu);
  http().enqueueAnswer(joinAnswer("https://games.example/g1"));
  ASSERT_EQ(engine().loadGameWithOptions(gameOptions, container), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());

  ORVHttpRequest request = onlyRequest();
  EXPECT_EQ(request.method, "POST");
  // The parameters of this POST travel in the query, so the request has no body at all.
  EXPECT_EQ(request.body, std::nullopt);
  EXPECT_EQ(withoutQuery(request.url), kProductionJoin);
  // The platform clock stands at 1700000000 s.
  EXPECT_EQ(queryOf(request.url),
            (std::map<std::string, std::string>{{"timestamp", "1700000000000"},
                                                {"expireTime", "1700000030000"},
                                                {"role", "player"},
                                                {"language", "en"},
                                                {"install_id", ORVUUIDHelper::uuidForDevice()},
                                                {"extra", "5"},
                                                {"nested", R"({"a":[1]})"},
                                                {"title", "a&b=c"}}));
  // The signed text has its names in alphabetical order. gameId, roomId and userId are in it
  // although they are sent only as parts of the path, while language, install_id and the host's
  // own parameters are sent but left out. expireTime is timestamp plus 30000 ms.
  EXPECT_EQ(header(request, "x-orvane-game-signature"),
            orv::sha256HashFor("appId=app1&expireTime=1700000030000&gameId=g1&role=player&roomId=r1"
                               "&timestamp=1700000000000&userId=u1"));
  // Drawn from the whole unsigned 32-bit range, never negative.
  EXPECT_EQ(header(request, "x-orvane-operationId"), "4294967295");
  // The token is expected in a header; the exact comparison of the query above would fail if it
  // were in the address too.
  EXPECT_EQ(header(request, "x-orvane-token"), orvtest::kCanary);
}

// The install identifier lives under the host's own identifier when it sets
// one, over the platform's; the log says which service once, at its first use.
TEST_F(ORVGameLoadingTest, TheKeychainServiceIsTheHostsIdentifierAndIsSaidOnce) {
  // Both identifiers are set and differ, so the expected text also shows which of them wins.
  platform_->setApplicationIdentifier("com.orvane.platform");
  ASSERT_TRUE(ORVSettings::setApplicationIdentifier("com.example.MyHost"));
  auto container = views().createContainer({0, 0, 1, 1});
  newLogLines();
  // Two loads are needed, as a single one could not show that the line is not repeated.
  for (int load = 0; load < 2; ++load) {
    http().enqueueAnswer(joinAnswer("https://games.example/g1"));
    ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
  }
  std::vector<std::string> said;
  for (const std::string& line : texts(newLogLines()))
    if (line.find("under the service") != std::string::npos) said.push_back(line);
  // Comparing the whole vector checks the wording and the count together: a second such line would
  // fail it.
  EXPECT_EQ(said,
            std::vector<std::string>{"INFO the keychain keeps this application's items under the service "
                                     "\"com.example.MyHost\" (set by the host)"});
  auto items = platform_->memoryKeychain().items();
  // One item after two loads means the second load used the stored identifier again instead of
  // adding another.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].service, "com.example.MyHost");
}

TEST_F(ORVGameLoadingTest, HostOptionsFillOnlyWhatTheRecordLeftOutAndOthersAreIgnored) {
  auto container = views().createContainer({0, 0, 1, 1});
  // sentRole is what the query must carry, and canonical is the text whose hash must be the
  // signature. They part ways in the first case: a role from the host's options is sent as
  // "host-role", yet the signed text has no role.
  struct Case {
    const char* what;
    std::optional<std::string> role;
    std::optional<std::string> hostOptions;
    std::optional<std::string> sentRole;
    const char* canonical;
  } cases[] = {
      {"role from the host, not signed", std::nullopt, R"({"role":"host-role"})", "host-role",
       "appId=app1&expireTime=1700000030000&gameId=g1&roomId=r1&timestamp=1700000000000&userId=u1"},
      {"record role wins", "player", R"({"role":"host-role"})", "player",
       "appId=app1&expireTime=1700000030000&gameId=g1&role=player&roomId=r1&timestamp=1700000000000&userId="
       "u1"},
      {"array ignored", std::nullopt, R"([{"role":"x"}])", std::nullopt,
       "appId=app1&expireTime=1700000030000&gameId=g1&roomId=r1&timestamp=1700000000000&userId=u1"},
      {"number ignored", std::nullopt, "42", std::nullopt,
       "appId=app1&expireTime=1700000030000&gameId=g1&roomId=r1&timestamp=1700000000000&userId=u1"},
      {"broken text ignored", std::nullopt, R"({"role":)", std::nullopt,
       "appId=app1&expireTime=1700000030000&gameId=g1&roomId=r1&timestamp=1700000000000&userId=u1"},
      {"not UTF-8 ignored", std::nullopt, "{\"role\":\"\xFF\"}", std::nullopt,
       "appId=app1&expireTime=1700000030000&gameId=g1&roomId=r1&timestamp=1700000000000&userId=u1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    http().clearAnswers();
    // Requests pile up over the cases, so each one is checked against the count before its own
    // call.
    size_t sent = http().requests().size();
    auto gameOptions = options();
    gameOptions->setRole(c.role);
    gameOptions->setLanguage(std::nullopt);
    gameOptions->setOptions(c.hostOptions);
    newLogLines();
    EXPECT_EQ(engine().loadGameWithOptions(gameOptions, container), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    ASSERT_EQ(http().requests().size(), sent + 1);
    ORVHttpRequest request = http().requests().back();
    auto query = queryOf(request.url);
    EXPECT_EQ(query.count("language"), 0u);  // absent on the record: neither sent nor signed
    // The count is asked first because operator[] would insert an empty "role" and upset the size
    // checked next.
    EXPECT_EQ(query.count("role") ? std::optional<std::string>(query["role"]) : std::nullopt, c.sentRole);
    // timestamp, expireTime and install_id are there in each case, which makes three; a role makes
    // it four.
    EXPECT_EQ(query.size(), c.sentRole ? 4u : 3u);
    EXPECT_EQ(header(request, "x-orvane-game-signature"), orv::sha256HashFor(c.canonical));
    for (const auto& line : newLogLines())
      EXPECT_NE(line.level, "ERROR") << line.message;  // ignored silently
  }
}

TEST_F(ORVGameLoadingTest, AFailedJoinReachesTheDelegateAsGameStateAndTheShownGameStays) {
  auto container = views().createContainer({0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://games.example/shown"), ORVStatusOK);
  auto shown = engine().webview();
  ASSERT_NE(shown, nullptr);
  // Taken after the first game is up, so any web view made by a failed join would show as a
  // difference at the end.
  const size_t webViewsMade = views().createdWebViewCount();

  using Answer = ORVHttpResponse;
  // Wraps a value as a successful service answer, HTTP 200 with code 0, so that only the content
  // of "data" can make the join fail.
  auto data = [](nlohmann::json value) {
    return ORVMemoryHttpClient::answer(200, nlohmann::json{{"code", 0}, {"data", value}}.dump());
  };
  // The envelope's code tells the kinds of failure apart: 60408 when no answer came, the HTTP
  // status such as 404, the service's own code such as 1001, and 200 when the answer came but
  // names no page that may be loaded.
  struct Case {
    const char* what;
    Answer answer;
    nlohmann::json envelope;
  } cases[] = {
      {"no answer", ORVMemoryHttpClient::noResponse("Could not connect"),
       envelope("game_network_error", 60408, "Could not connect")},
      {"HTTP status", ORVMemoryHttpClient::answer(404, std::string("not found")),
       envelope("game_platform_error", 404, "not found")},
      {"service refusal",
       ORVMemoryHttpClient::answer(200, std::string(R"({"code":1001,"msg":"room is full"})")),
       envelope("game_platform_error", 1001, "room is full")},
      {"no joinUrl", data({{"other", "x"}}), envelope("game_platform_error", 200, "")},
      {"joinUrl not text", data({{"joinUrl", 7}}), envelope("game_platform_error", 200, "")},
      {"data not an object", data(nlohmann::json::array({"https://games.example/x"})),
       envelope("game_platform_error", 200, "")},
      {"file address", data({{"joinUrl", "file:///etc/passwd"}}), envelope("game_platform_error", 200, "")},
      {"script address", data({{"joinUrl", "javascript:alert(1)"}}),
       envelope("game_platform_error", 200, "")},
      {"no scheme", data({{"joinUrl", "games.example/x"}}), envelope("game_platform_error", 200, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t before = delegate_->messages().size();
    http().enqueueAnswer(c.answer);
    newLogLines();
    ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
    // No drain of the main queue follows, since a failure goes to the delegate straight from the
    // request's completion.
    ASSERT_TRUE(http().waitUntilIdle());
    auto messages = delegate_->messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().key, "GAME_STATE");
    // Compared as parsed JSON, so the order of the members in the text does not matter.
    EXPECT_EQ(nlohmann::json::parse(messages.back().message), c.envelope);
    EXPECT_NE(messages.back().thread, std::this_thread::get_id());  // the transport's completion thread
    auto lines = newLogLines();
    ASSERT_FALSE(lines.empty());
    // The report to the delegate is logged as INFO even for a failure. A refused address writes an
    // ERROR line as well, but before this one.
    EXPECT_EQ(lines.back().level, "INFO");
    EXPECT_EQ(lines.back().message, "onMessage:GAME_STATE message:" + messages.back().message);
    EXPECT_EQ(lines.back().func, "loadGameWithOptions_block_invoke");
    // "loadUrl:" is logged only once an address has been accepted, so its absence shows that the
    // file and script addresses were stopped earlier.
    for (const auto& line : lines) EXPECT_EQ(line.message.rfind("loadUrl:", 0), std::string::npos);
    EXPECT_EQ(mainQueue().pendingCount(), 0u);  // nothing is shown
    EXPECT_EQ(engine().webview(), shown);
  }
  EXPECT_EQ(views().createdWebViewCount(), webViewsMade);
  EXPECT_EQ(delegate_->otherCalls(), 0);
}

TEST_F(ORVGameLoadingTest, AJoinUrlIsLoggedThenShownAndLoadedOnTheMainThread) {
  auto container = views().createContainer({0, 0, 320, 480});
  const std::string joinUrl = "https://games.example/g1/index.html?roomId=r1";
  http().enqueueAnswer(joinAnswer(joinUrl));
  ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  // Read before the queue is drained, while the address line is still the last one; showing the
  // page may log more.
  auto lines = newLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(texts({lines.back()}), std::vector<std::string>{"INFO loadUrl:" + joinUrl});
  EXPECT_EQ(lines.back().func, "loadGameWithOptions_block_invoke");
  EXPECT_EQ(views().createdWebViewCount(), 0u);  // waits for the main thread

  mainQueue().drain();
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);
  EXPECT_EQ(webView->superview(), container);
  // The web view fills its container, here 320 by 480.
  EXPECT_EQ(webView->frame(), container->bounds());
  EXPECT_EQ(webView->handlerNames(),
            (std::vector<std::string>{"orvaneJSBridge_onMessage", "orvaneJSBridge_ready",
                                      "orvaneJSBridge_console"}));
  EXPECT_EQ(webView->loadedUrls(), std::vector<std::string>{joinUrl});
  auto events = views().events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, ORVMemoryViewEvent::Kind::LoadRequest);  // after the set-up
  // The answer arrives on the transport's thread, so this holds only because the set-up and the
  // load are handed over to the main thread.
  for (const auto& e : events) EXPECT_TRUE(e.onMainThread);
  EXPECT_TRUE(delegate_->messages().empty());  // a successful join is not reported
}

TEST_F(ORVGameLoadingTest, OfTwoLoadsInFlightTheLastAnswerIsShownAndTheSecondOptionsKept) {
  auto a = views().createContainer({0, 0, 320, 480});
  auto b = views().createContainer({0, 0, 640, 360});
  auto first = options("g1");
  auto second = options("g2");
  // Answers are tied to paths and not queued, so each load gets its own page whatever the order of
  // release.
  http().setAnswerForPath(kJoinPath, joinAnswer("https://games.example/g1"));
  http().setAnswerForPath("/cn/v1.0/projects/app1/game-service/games/g2/rooms/r1/users/u1/join",
                          joinAnswer("https://games.example/g2"));
  http().setHoldAnswers(true);
  ASSERT_EQ(engine().loadGameWithOptions(first, a), ORVStatusOK);
  ASSERT_EQ(engine().loadGameWithOptions(second, b), ORVStatusOK);
  EXPECT_EQ(http().requests().size(), 2u);
  // The options are replaced during the call itself, before any answer has come.
  EXPECT_EQ(engine().gameOptions(), second);

  // The second answer arrives first; the first one arrives last and wins.
  ASSERT_TRUE(http().releaseHeld(1));
  ASSERT_TRUE(http().releaseHeld(0));
  ASSERT_TRUE(http().waitUntilIdle());
  // Both pages were queued in the order their answers came, g2 and then g1, so draining shows g2
  // first and replaces it with g1.
  mainQueue().drain();
  auto shown = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(shown, nullptr);
  // Only g1 is in this view's history, so g2 was loaded in a different web view that has since
  // been replaced.
  EXPECT_EQ(shown->loadedUrls(), std::vector<std::string>{"https://games.example/g1"});
  EXPECT_EQ(engine().containerView(), a);
  EXPECT_TRUE(b->subviews().empty());
  // Taking the g2 page down must also remove the observer on its container's bounds, not just the
  // subview.
  EXPECT_EQ(b->observerCount("bounds"), 0u);
  EXPECT_EQ(views().liveWebViews().size(), 1u);
  // The answer does not set the options again, so they stay those of g2 while the page of g1 is on
  // show.
  EXPECT_EQ(engine().gameOptions(), second);
}

TEST_F(ORVGameLoadingTest, LeavingBetweenCallAndAnswerDoesNotStopTheGameComingUp) {
  auto container = views().createContainer({0, 0, 320, 480});
  http().setHoldAnswers(true);
  http().enqueueAnswer(joinAnswer("https://games.example/g1"));
  ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
  // Nothing is shown yet, and leaving still answers OK; it does not cancel the join that is under
  // way.
  EXPECT_EQ(engine().leaveGame(), ORVStatusOK);
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  ASSERT_NE(engine().webview(), nullptr);
  EXPECT_EQ(engine().containerView(), container);
}

TEST_F(ORVGameLoadingTest, WithTheDelegateGoneAFailureIsStillLogged) {
  auto container = views().createContainer({0, 0, 1, 1});
  // The context holds the delegate weakly, so dropping the test's own reference leaves the engine
  // with nobody to tell.
  delegate_.reset();
  http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
  ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  auto lines = newLogLines();
  ASSERT_FALSE(lines.empty());
  const std::string prefix = "onMessage:GAME_STATE message:";
  // Must stop the test on a mismatch: the substr below throws when the line is shorter than the
  // prefix.
  ASSERT_EQ(lines.back().message.rfind(prefix, 0), 0u) << lines.back().message;
  EXPECT_EQ(nlohmann::json::parse(lines.back().message.substr(prefix.size())),
            envelope("game_network_error", 60408, ""));
}

}  // namespace
