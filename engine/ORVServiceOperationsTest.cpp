// The service operations behind set-option and get-option: the gift and
// barrage relay and the game list query, on the in-memory HTTP client.
#include <gtest/gtest.h>

#include "engine/ORVServiceOperations.h"
#include "service/ORVRequestSigning.h"
#include "tests/support/ORVEngineTestSupport.h"

namespace {

// The ids in these paths are the ones the tests set up: app1 and u1 from the context, g1 and r1
// from the load. A request that took an id from elsewhere would fail the comparison.
constexpr const char kGiftPath[] = "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/send/gift";
constexpr const char kBarragePath[] =
    "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/send/barrage";
constexpr const char kListPath[] = "/cn/v1.0/projects/app1/game-service/games";

class ORVServiceOperationsTest : public ORVEngineTestBase {
 protected:
  // The two endpoints differ in their host, so the start of a request's URL shows which one was
  // chosen.
  void SetUp() override {
    ORVEngineTestBase::SetUp();
    ASSERT_TRUE(ORVSettings::setProductionEndpoint("https://prod.test.example"));
    ASSERT_TRUE(ORVSettings::setTestEndpoint("https://test.test.example"));
  }

  // Loads game g1 in room r1 for user u1, so the relay has a room to send to.
  void loadGame() {
    auto container = views().createContainer({0, 0, 100, 100});
    ASSERT_EQ(showGame(container, "https://prod.test.example/games/g1/index.html"), ORVStatusOK);
    // Drops answers left over from the load, so that the next queued one goes to the request under
    // test.
    http().clearAnswers();
  }

  static std::string pathOf(const std::string& url) {
    std::string rest = url.substr(url.find("://") + 3);
    rest = rest.substr(rest.find('/'));
    return rest.substr(0, rest.find('?'));
  }

  // The one request sent since the last call.
  ORVHttpRequest lastRequest() {
    // Requests finish on another thread, so the count is read after the client has gone idle.
    EXPECT_TRUE(http().waitUntilIdle());
    auto requests = http().requests();
    // The starting count of 1 stands for the join, so a test calls loadGame() before this helper.
    // Otherwise a first request would not exceed the count and the check would fail.
    EXPECT_GT(requests.size(), seenRequests_);
    seenRequests_ = requests.size();
    // EXPECT_GT lets the function run on after a failure, and back() on an empty vector is
    // undefined, hence the empty request instead.
    return requests.empty() ? ORVHttpRequest{} : requests.back();
  }

  // Wraps the data in a successful reply: {"ok":true} is sent as {"code":0,"data":{"ok":true}}
  // with HTTP status 200.
  static ORVHttpResponse dataAnswer(const nlohmann::json& data) {
    return ORVMemoryHttpClient::answer(200, nlohmann::json{{"code", 0}, {"data", data}}.dump());
  }

  size_t seenRequests_ = 1;  // the join of loadGame()
};

TEST_F(ORVServiceOperationsTest, ACallTakesTheEndpointOfDevEnvAndTheContextAsTheyAreNow) {
  struct Case {
    const char* name;
    bool devEnv;
    bool withContext;
    std::optional<std::string> token;
    const char* endpoint;
  };
  const Case cases[] = {
      {"production", false, true, orvtest::canaryToken("-renewed"), "https://prod.test.example"},
      {"test endpoint", true, true, orvtest::canaryToken("-renewed"), "https://test.test.example"},
      {"no token", false, true, std::nullopt, "https://prod.test.example"},
      {"no context", true, false, std::nullopt, "https://test.test.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine().setDevEnv(c.devEnv);
    engine().setGameContext(c.withContext ? context_ : nullptr);
    context_->setNaloToken(std::string(orvtest::kCanary));
    if (c.token) {
      ASSERT_EQ(engine().renewToken(*c.token), ORVStatusOK);
    } else {
      context_->setNaloToken(std::nullopt);
    }
    ORVCallerSnapshot caller = orv::callerSnapshotOf(engine());
    EXPECT_EQ(caller.endpoint, c.endpoint);
    EXPECT_EQ(caller.appId, c.withContext ? std::optional<std::string>("app1") : std::nullopt);
    EXPECT_EQ(caller.uid, c.withContext ? std::optional<std::string>("u1") : std::nullopt);
    EXPECT_EQ(caller.token, c.withContext ? c.token : std::nullopt);
    EXPECT_EQ(caller.logClass, "OrvaneGameEngine");
  }
  engine().setDevEnv(false);
  engine().setGameContext(context_);
}

TEST_F(ORVServiceOperationsTest, ARenewedTokenGoesOutWithTheNextGift) {
  loadGame();
  http().setAnswerForPath(kGiftPath, dataAnswer({{"ok", true}}));
  // Renewed after the load, so finding the new token in the header shows that it is read when the
  // gift is sent, not kept from the join.
  ASSERT_EQ(engine().renewToken(orvtest::canaryToken("-renewed")), ORVStatusOK);
  ASSERT_EQ(engine().setSendGiftWithOperationId(3, std::string("{}")), ORVStatusOK);
  ORVHttpRequest sent = lastRequest();
  auto token = std::find_if(sent.headers.begin(), sent.headers.end(),
                            [](const auto& header) { return header.first == "x-orvane-token"; });
  // An ASSERT, because the next line dereferences the iterator.
  ASSERT_NE(token, sent.headers.end());
  EXPECT_EQ(token->second, orvtest::canaryToken("-renewed"));
}

TEST_F(ORVServiceOperationsTest, SetAndGetOptionRouteExactIdsToTheirOperations) {
  loadGame();
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);
  struct Case {
    bool get;
    const char* optionId;
    const char* args;
    const char* path;    // the request it sends, or nullptr
    const char* script;  // the script it evaluates, or nullptr
  } cases[] = {
      {false, "SEND_GIFT", R"({"gift":"rose"})", kGiftPath, nullptr},
      {false, "SEND_BARRAGE", R"({"text":"hi"})", kBarragePath, nullptr},
      {false, "send_gift", R"({"gift":"rose"})", nullptr,
       R"(window.notifyMessage("send_gift",{"gift":"rose"}))"},
      {false, "GET_GAME_LIST", R"({"page":1})", nullptr,
       R"(window.notifyMessage("GET_GAME_LIST",{"page":1}))"},
      {true, "GET_GAME_LIST", R"({"page":1})", kListPath, nullptr},
      {true, "get_game_list", R"({"page":1})", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.get ? "get " : "set ") + c.optionId);
    http().enqueueAnswer(dataAnswer({{"ok", true}}));
    size_t scripts = webView->evaluatedScripts().size();
    int64_t status = c.get ? engine().getOptionWithOperationId(1, c.optionId, std::string(c.args))
                           : engine().setOptionWithOperationId(1, c.optionId, std::string(c.args));
    EXPECT_EQ(status, c.path || c.script ? ORVStatusOK : ORVStatusMissingArgument);
    ASSERT_TRUE(http().waitUntilIdle());
    auto requests = http().requests();
    if (c.path) {
      ASSERT_EQ(requests.size(), seenRequests_ + 1);
      EXPECT_EQ(pathOf(requests.back().url), c.path);
      seenRequests_ = requests.size();
    } else {
      EXPECT_EQ(requests.size(), seenRequests_);
    }
    auto evaluated = webView->evaluatedScripts();
    if (c.script) {
      ASSERT_EQ(evaluated.size(), scripts + 1);
      EXPECT_EQ(evaluated.back(), c.script);
    } else {
      EXPECT_EQ(evaluated.size(), scripts);
    }
    http().clearAnswers();
  }
}

TEST_F(ORVServiceOperationsTest, GiftBeforeAnyLoadIsNotReadyAndSendsNothing) {
  newLogLines();
  EXPECT_EQ(engine().setOptionWithOperationId(3, ORVOptionIDSendGift, R"({"gift":"rose"})"),
            ORVStatusNotReady);
  EXPECT_EQ(engine().setSendBarrageWithOperationId(3, R"({"text":"x"})"), ORVStatusNotReady);
  EXPECT_TRUE(http().requests().empty());
  EXPECT_EQ(texts(newLogLines()),
            (std::vector<std::string>{R"(INFO operationId:3 optionId:SEND_GIFT args:{"gift":"rose"})",
                                      "ERROR url is nil", "ERROR url is nil"}));
  EXPECT_TRUE(delegate_->setResults().empty());
}

TEST_F(ORVServiceOperationsTest, GiftIsOneSignedPostOfTheHostsTextToTheRoom) {
  loadGame();
  const std::string gift = "{\"gift\":\"rosé\",\"count\":3}";  // sent byte for byte, never rewritten
  http().enqueueAnswer(dataAnswer({{"ok", true}}));
  ASSERT_EQ(engine().setOptionWithOperationId(-77, ORVOptionIDSendGift, gift), ORVStatusOK);
  ORVHttpRequest request = lastRequest();

  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.url.rfind("https://prod.test.example", 0), 0u) << request.url;
  EXPECT_EQ(pathOf(request.url), kGiftPath);
  EXPECT_EQ(request.body, gift);
  auto query = queryOf(request.url);
  EXPECT_EQ(query, (std::map<std::string, std::string>{{"timestamp", "1700000000000"},
                                                       {"expireTime", "1700000030000"}}));
  EXPECT_EQ(header(request, "x-orvane-operationId"), "-77");
  const std::string canonical =
      "appId=app1&body=" + orv::md5HashFor(gift) +
      "&expireTime=1700000030000&gameId=g1&roomId=r1&timestamp=1700000000000&userId=u1";
  EXPECT_EQ(header(request, "x-orvane-game-signature"), orv::sha256HashFor(canonical));

  auto results = delegate_->setResults();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].operationId, -77);
  EXPECT_EQ(results[0].optionId, "SEND_GIFT");
  EXPECT_TRUE(results[0].result);
  EXPECT_EQ(results[0].text, std::nullopt);
  EXPECT_NE(results[0].thread, std::this_thread::get_id());  // the transport's completion thread
  EXPECT_EQ(texts(newLogLines()).back(),
            "INFO onSetOptionResult:-77 optionId:SEND_GIFT result:1 reason:(null)");
}

TEST_F(ORVServiceOperationsTest, EmptyArgsAreAnEmptyBodyAndAbsentArgsSendNothing) {
  loadGame();
  http().enqueueAnswer(dataAnswer({{"ok", true}}));
  ASSERT_EQ(engine().setSendBarrageWithOperationId(1, std::string()), ORVStatusOK);
  ORVHttpRequest request = lastRequest();
  EXPECT_EQ(request.body, std::string());
  const std::string canonical =
      "appId=app1&body=d41d8cd98f00b204e9800998ecf8427e&expireTime=1700000030000&gameId=g1&roomId=r1"
      "&timestamp=1700000000000&userId=u1";
  EXPECT_EQ(header(request, "x-orvane-game-signature"), orv::sha256HashFor(canonical));

  newLogLines();
  EXPECT_EQ(engine().setOptionWithOperationId(2, ORVOptionIDSendGift, std::nullopt),
            ORVStatusMissingArgument);
  EXPECT_EQ(http().requests().size(), seenRequests_);
  EXPECT_EQ(texts(newLogLines()).back(), "ERROR args is nil");
  EXPECT_EQ(delegate_->setResults().size(), 1u);
}

TEST_F(ORVServiceOperationsTest, VerdictFollowsHowOkReads) {
  loadGame();
  const nlohmann::json refused = envelope("game_platform_error", 200, "");
  struct Case {
    nlohmann::json data;
    bool accepted;
  } cases[] = {
      {{{"ok", true}}, true},
      {{{"ok", 1}}, true},
      {{{"ok", -2}}, true},
      {{{"ok", "true"}}, true},
      {{{"ok", "YES"}}, true},
      {{{"ok", " +01"}}, true},
      {{{"ok", false}}, false},
      {{{"ok", 0}}, false},
      {{{"ok", nullptr}}, false},
      {{{"ok", "no"}}, false},
      {{{"ok", "0.5"}}, false},
      {{{"ok", 0.5}}, false},
      {{{"ok", {1}}}, false},
      {{{"ok", {{"a", 1}}}}, false},
      {nlohmann::json::object(), false},
      {{1, 2}, false},
      {"ok", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.dump());
    http().enqueueAnswer(dataAnswer(c.data));
    ASSERT_EQ(engine().setSendGiftWithOperationId(9, R"({"gift":"rose"})"), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    auto result = delegate_->setResults().back();
    EXPECT_EQ(result.result, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(result.text, std::nullopt);
    } else {
      ASSERT_TRUE(result.text);
      EXPECT_EQ(nlohmann::json::parse(*result.text), refused);
    }
  }
  EXPECT_EQ(texts(newLogLines()).back(),
            "INFO onSetOptionResult:9 optionId:SEND_GIFT result:0 reason:" + refused.dump());
}

TEST_F(ORVServiceOperationsTest, TransportFailuresReachTheDelegateAsTheirEnvelope) {
  loadGame();
  struct Case {
    ORVHttpResponse answer;
    nlohmann::json envelope;
  } cases[] = {
      {ORVMemoryHttpClient::noResponse("Couldn't connect"),
       envelope("game_network_error", 60408, "Couldn't connect")},
      {ORVMemoryHttpClient::answer(500, "oops"), envelope("game_platform_error", 500, "oops")},
      {ORVMemoryHttpClient::answer(200, R"({"code":1001,"msg":"room closed"})"),
       envelope("game_platform_error", 1001, "room closed")},
      {ORVMemoryHttpClient::answer(200, R"({"code":0})"),
       envelope("game_platform_error", 60400, "Data empty")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.envelope.dump());
    http().enqueueAnswer(c.answer);
    ASSERT_EQ(engine().setSendBarrageWithOperationId(4, R"({"text":"hi"})"), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    auto result = delegate_->setResults().back();
    EXPECT_EQ(result.optionId, "SEND_BARRAGE");
    EXPECT_FALSE(result.result);
    ASSERT_TRUE(result.text);
    EXPECT_EQ(nlohmann::json::parse(*result.text), c.envelope);
  }
}

TEST_F(ORVServiceOperationsTest, RepeatedIdsComeBackOnceEachAndTheEndpointSwitchesBetweenGifts) {
  loadGame();
  // Set for the path instead of queued, because two gifts are sent to it.
  http().setAnswerForPath(kGiftPath, dataAnswer({{"ok", true}}));
  ASSERT_EQ(engine().setSendGiftWithOperationId(-5, R"({"n":1})"), ORVStatusOK);
  // Switches to the test endpoint between the gifts. No reload is needed, as the endpoint is read
  // anew for each call.
  ASSERT_EQ(engine().setOptionWithOperationId(0, ORVOptionIDSetEnv, std::string("true")), ORVStatusOK);
  ASSERT_EQ(engine().setSendGiftWithOperationId(-5, R"({"n":2})"), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  auto requests = http().requests();
  // Request 0 is the join of loadGame(), 1 the gift before the switch and 2 the one after it.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].url.rfind("https://prod.test.example/", 0), 0u) << requests[1].url;
  EXPECT_EQ(requests[2].url.rfind("https://test.test.example/", 0), 0u) << requests[2].url;
  auto results = delegate_->setResults();
  // Both gifts use the id -5. The engine passes ids back as given and does not merge equal ones,
  // so two results are expected.
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) EXPECT_EQ(result.operationId, -5);
}

TEST_F(ORVServiceOperationsTest, AGiftAfterLeavingStillGoesToTheLastRoom) {
  loadGame();
  engine().leaveGame();
  // Runs the work that leaving puts on the main queue, so the gift is sent after the leave is
  // complete.
  mainQueue().drain();
  http().enqueueAnswer(dataAnswer({{"ok", "1"}}));
  ASSERT_EQ(engine().setSendGiftWithOperationId(8, "{}"), ORVStatusOK);
  // The game and room of the last load outlive the leave, which is why the path is unchanged.
  EXPECT_EQ(pathOf(lastRequest().url), kGiftPath);
  EXPECT_TRUE(delegate_->setResults().back().result);
}

TEST_F(ORVServiceOperationsTest, GameListChecksTheAddressFirstThenItsArguments) {
  struct Case {
    const char* what;
    bool context;
    std::optional<std::string> appId;
    std::optional<std::string> args;
    int64_t status;
    const char* error;
  } cases[] = {
      {"no context, no args", false, "app1", std::nullopt, ORVStatusNotReady, "url is nil"},
      {"no appId, bad args", true, std::nullopt, "hello", ORVStatusNotReady, "url is nil"},
      {"no args", true, "app1", std::nullopt, ORVStatusMissingArgument, "args is nil"},
      {"not JSON", true, "app1", "hello", ORVStatusInvalidArgument, "invalid parameters"},
      {"a bare number", true, "app1", "5", ORVStatusInvalidArgument, "invalid parameters"},
      {"an array", true, "app1", "[1,2]", ORVStatusInvalidArgument, "invalid parameters"},
      {"a page that is an object", true, "app1", R"({"page":{}})", ORVStatusInvalidArgument,
       "invalid parameters"},
      {"a limit that is an array", true, "app1", R"({"limit":[20]})", ORVStatusInvalidArgument,
       "invalid parameters"},
      {"a language that is a number", true, "app1", R"({"language":5})", ORVStatusInvalidArgument,
       "invalid parameters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine().setGameContext(c.context ? context_ : nullptr);
    context_->setAppId(c.appId);
    newLogLines();
    EXPECT_EQ(engine().getOptionWithOperationId(1, ORVOptionIDGetGameList, c.args), c.status);
    EXPECT_EQ(texts(newLogLines()).back(), std::string("ERROR ") + c.error);
  }
  EXPECT_TRUE(http().requests().empty());
  EXPECT_TRUE(delegate_->getResults().empty());
}

TEST_F(ORVServiceOperationsTest, GameListReadsPageLimitAndLanguageAndSignsWithTheAppId) {
  // Page and limit are always sent and read leniently: absent, null or "abc" gives 0, " -7x" gives
  // -7, 2.9 gives 2 and true gives 1. Language is sent only when it is a string, so null drops it
  // but an empty string is kept.
  struct Case {
    const char* args;
    std::map<std::string, std::string> read;  // page, limit, language as sent
  } cases[] = {
      {"{}", {{"page", "0"}, {"limit", "0"}}},
      {R"({"page":1,"limit":20,"language":"en"})", {{"page", "1"}, {"limit", "20"}, {"language", "en"}}},
      {R"({"page":"3","limit":" -7x"})", {{"page", "3"}, {"limit", "-7"}}},
      {R"({"page":2.9,"limit":-1})", {{"page", "2"}, {"limit", "-1"}}},
      {R"({"page":true,"limit":false,"language":null})", {{"page", "1"}, {"limit", "0"}}},
      {R"({"page":null,"limit":"abc","other":[1]})", {{"page", "0"}, {"limit", "0"}}},
      {R"({"language":""})", {{"page", "0"}, {"limit", "0"}, {"language", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    http().enqueueAnswer(dataAnswer({{"games", nlohmann::json::array()}}));
    ASSERT_EQ(engine().getOptionWithOperationId(2, ORVOptionIDGetGameList, std::string(c.args)), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    ORVHttpRequest request = http().requests().back();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.body, std::nullopt);
    EXPECT_EQ(pathOf(request.url), kListPath);
    std::map<std::string, std::string> expected = c.read;
    expected["timestamp"] = "1700000000000";
    expected["expireTime"] = "1700000030000";
    EXPECT_EQ(queryOf(request.url), expected);
    // The appId is signed but is not a query parameter, so it is added only to this copy.
    std::map<std::string, std::string> signedSet = expected;
    signedSet["appId"] = "app1";
    EXPECT_EQ(header(request, "x-orvane-game-signature"), orv::signWithDict(signedSet));
  }
  // The worked example: its canonical string, signed.
  EXPECT_EQ(header(http().requests()[1], "x-orvane-game-signature"),
            orv::sha256HashFor("appId=app1&expireTime=1700000030000&language=en&limit=20&page=1"
                               "&timestamp=1700000000000"));
}

TEST_F(ORVServiceOperationsTest, GameListResultIsWrittenAnewOrReplacedByAnEnvelope) {
  const nlohmann::json list = {{"page", 1}, {"games", {{{"gameId", "g1"}, {"name", "Game \u00e9"}}}}};
  struct Case {
    ORVHttpResponse answer;
    bool ok;
    nlohmann::json out;
  } cases[] = {
      {dataAnswer(list), true, list},
      {dataAnswer({1, 2}), true, {1, 2}},
      {dataAnswer("a string"), false, envelope("game_platform_error", 200, "")},
      {dataAnswer(nullptr), false, envelope("game_platform_error", 200, "")},
      {dataAnswer(7), false, envelope("game_platform_error", 200, "")},
      {ORVMemoryHttpClient::noResponse(), false, envelope("game_network_error", 60408, "")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out.dump());
    http().enqueueAnswer(c.answer);
    ASSERT_EQ(engine().getGameListWithOperationId(-3, std::string("{}")), ORVStatusOK);
    ASSERT_TRUE(http().waitUntilIdle());
    auto result = delegate_->getResults().back();
    EXPECT_EQ(result.operationId, -3);
    EXPECT_EQ(result.optionId, "GET_GAME_LIST");
    EXPECT_EQ(result.result, c.ok);
    ASSERT_TRUE(result.text);
    EXPECT_EQ(nlohmann::json::parse(*result.text), c.out);
    EXPECT_EQ(result.text->find('\n'), std::string::npos);
    EXPECT_EQ(texts(newLogLines()).back(), "INFO onGetOptionResult:-3 optionId:GET_GAME_LIST result:" +
                                               std::string(c.ok ? "1" : "0") + " outOption:" + *result.text);
  }
}

TEST_F(ORVServiceOperationsTest, CallbacksAreSkippedOnceTheDelegateIsGoneButStillLogged) {
  loadGame();
  delegate_.reset();
  http().enqueueAnswer(dataAnswer({{"ok", true}}));
  ASSERT_EQ(engine().setSendGiftWithOperationId(6, "{}"), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  EXPECT_EQ(texts(newLogLines()).back(),
            "INFO onSetOptionResult:6 optionId:SEND_GIFT result:1 reason:(null)");
}

}  // namespace
