// The request operation end to end: signed requests built as the engine's
// callers build them, sent by libcurl to the strict reference service over
// HTTP and HTTPS, and every row of the codes-and-states table on the wire.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "service/ORVRequestSigning.h"
#include "service/ORVServiceAddresses.h"
#include "service/ORVServiceRequest.h"
#include "tests/service/ORVLiveServiceSupport.h"

namespace {

// Builds join, gift, barrage and game-list requests from the engine's URL, signing and request
// functions, and checks both what the completions receive and what the service recorded. The
// helpers share one path: they get the URL, take the time parameters once, add the values that are
// only signed to a copy, sign the copy and send the rest. The completion writes to an
// ORVCompletionRecorder, and outcome() blocks until it has, so events, received requests and log
// lines are read after the exchange has ended. The service has to be started, or the endpoint set,
// before a helper builds its URL.
constexpr const char kGift[] = "{\"giftId\":\"rose\",\"count\":3}";

class ORVServiceRequestIntegrationTest : public ORVLiveServiceTest {
 protected:
  // A join as the engine sends it: role signed, language and install_id not.
  void join(const std::string& gameId, const std::string& roomId, const std::string& userId,
            ORVServiceCompletion completion, int64_t operationId = 7) {
    auto url = orv::url_joinGameWithGameId(engineCaller(), gameId, roomId, userId);
    // A failed ASSERT leaves only this helper, not the test; the completion then never runs and
    // outcome() reports the missing call.
    ASSERT_TRUE(url);
    std::map<std::string, std::string> parameters = orv::orv_timeParam();
    parameters["role"] = "player";
    // Copied after role and before language, install_id and extra are added to the query: that
    // order decides what the signature covers. The ids join only the signed copy, since the URL's
    // path already carries them.
    auto signedSet = parameters;
    signedSet["appId"] = *context_->appId();
    signedSet["gameId"] = gameId;
    signedSet["roomId"] = roomId;
    signedSet["userId"] = userId;
    nlohmann::json query(parameters);
    query["language"] = "en";
    query["install_id"] = "INSTALL-1";
    query["extra"] = 5;
    orv::requestWithUrl(engineCaller(), *url, "POST", orv::signWithDict(signedSet), operationId, query,
                        std::nullopt, std::move(completion));
  }

  // A gift or barrage as the engine sends it: the body's MD5 signed.
  void send(bool gift, const std::string& roomId, const std::string& userId, const std::string& body,
            ORVServiceCompletion completion, int64_t operationId = 8,
            std::optional<std::string> sign = std::nullopt) {
    auto url = gift ? orv::url_sendGiftWithGameId(engineCaller(), "g1", roomId, userId)
                    : orv::url_sendBarrageWithGameId(engineCaller(), "g1", roomId, userId);
    ASSERT_TRUE(url);
    std::map<std::string, std::string> parameters = orv::orv_timeParam();
    auto signedSet = parameters;
    signedSet["appId"] = *context_->appId();
    signedSet["gameId"] = "g1";
    signedSet["roomId"] = roomId;
    signedSet["userId"] = userId;
    // The body's digest is signed and the body itself travels as the request body. An empty body
    // is signed too, with the MD5 of no bytes.
    signedSet["body"] = orv::md5HashFor(body);
    // A sign given by the caller replaces the computed one, which lets a test send a signature
    // that cannot match.
    orv::requestWithUrl(engineCaller(), *url, "POST", sign.value_or(orv::signWithDict(signedSet)),
                        operationId, nlohmann::json(parameters), body, std::move(completion));
  }

  void gameList(const nlohmann::json& extra, ORVServiceCompletion completion) {
    auto url = orv::url_gamelist(engineCaller());
    ASSERT_TRUE(url);
    std::map<std::string, std::string> parameters = orv::orv_timeParam();
    // Values must be JSON strings: get<std::string>() throws on a number, so callers write "1" and
    // not 1. All of them are signed, language included, unlike in join().
    for (const auto& [key, value] : extra.items()) parameters[key] = value.get<std::string>();
    auto signedSet = parameters;
    signedSet["appId"] = *context_->appId();
    orv::requestWithUrl(engineCaller(), *url, "GET", orv::signWithDict(signedSet), 9,
                        nlohmann::json(parameters), std::nullopt, std::move(completion));
  }

  // Waits for the only outcome so far.
  ORVCompletionRecorder::Entry outcome(ORVCompletionRecorder& recorder) {
    // EXPECT because ASSERT does not compile in a function that returns a value; after a time-out
    // the test goes on to single().
    EXPECT_TRUE(recorder.waitForCalls(1));
    return recorder.single();
  }

  // Has to equal the path url_sendGiftWithGameId() yields for app1, g1 and u1, because setFault()
  // is given this path; a mismatch would leave the fault unused.
  std::string giftPath(const std::string& room = "r1") {
    return "/cn/v1.0/projects/app1/game-service/games/g1/rooms/" + room + "/users/u1/send/gift";
  }
};

TEST_F(ORVServiceRequestIntegrationTest, StrictServiceAcceptsJoinSendsAndGameList) {
  startService();
  ORVCompletionRecorder joined, gifted, commented, listed, page;
  join("g1", "r1", "u1", joined.completion());
  send(true, "r1", "u1", kGift, gifted.completion(), -5);
  send(false, "r1", "u1", "", commented.completion(), 77);
  gameList({{"page", "1"}, {"limit", "1"}, {"language", "fr"}}, listed.completion());

  auto join = outcome(joined);
  ASSERT_TRUE(join.result) << join.error.value_or("");
  EXPECT_NE(join.thread, std::this_thread::get_id());
  std::string joinUrl = (*join.result).value("joinUrl", "");
  // rfind(text, 0) looks at position 0 only, so a result of 0 means that joinUrl starts with the
  // text.
  EXPECT_EQ(joinUrl.rfind(service_->origin() + "/games/g1/index.html?", 0), 0u) << joinUrl;
  EXPECT_NE(joinUrl.find("roomId=r1"), std::string::npos);
  EXPECT_NE(joinUrl.find("userId=u1"), std::string::npos);

  EXPECT_EQ(outcome(gifted).result, nlohmann::json::parse(R"({"ok":true})"));
  EXPECT_EQ(outcome(commented).result, nlohmann::json::parse(R"({"ok":true})"));
  auto list = outcome(listed);
  ASSERT_TRUE(list.result) << list.error.value_or("");
  EXPECT_EQ((*list.result)["total"], 2);
  ASSERT_EQ((*list.result)["games"].size(), 1u);
  EXPECT_EQ((*list.result)["games"][0]["name"], "Jeu Un");

  auto events = service_->eventsForRoom("r1");
  // Join, gift and barrage leave an event each; the game list leaves none.
  ASSERT_EQ(events.size(), 3u);
  std::map<std::string, ORVServiceEvent> byKind;
  for (const auto& event : events) byKind[event.kind] = event;
  EXPECT_EQ(byKind["gift"].body, kGift);
  EXPECT_EQ(byKind["gift"].operationId, "-5");
  EXPECT_EQ(byKind["gift"].uid, "user-1");
  EXPECT_EQ(byKind["barrage"].body, "");
  EXPECT_EQ(byKind["barrage"].operationId, "77");

  // The page the join points at is served by the service itself.
  ORVHttpRequest pageRequest;
  pageRequest.url = joinUrl;
  ORVHttpResponse pageResponse;
  // Goes straight to the HTTP client, unsigned. The response is stored before the recorder is
  // told, so once waitForCalls() returns the test can read pageResponse; the recorder serves only
  // as a signal here.
  platform_->httpClient().send(pageRequest, [&](ORVHttpResponse response) {
    pageResponse = std::move(response);
    page.completion()(std::nullopt, std::string());
  });
  ASSERT_TRUE(page.waitForCalls(1));
  EXPECT_EQ(pageResponse.status, 200);
  EXPECT_NE(pageResponse.body.value_or("").find("game one"), std::string::npos);
}

TEST_F(ORVServiceRequestIntegrationTest, HeadersAndQueryArriveAsSent) {
  startService();
  ORVCompletionRecorder recorder;
  // The space, & and = would end or split the parameter if sent raw. Escaped, the value must read
  // a%20b%26c%3dd: %20 for the space and not +, %26 for &, %3d for =.
  gameList({{"page", "2"}, {"limit", "10"}, {"language", "a b&c=d"}}, recorder.completion());
  ASSERT_TRUE(outcome(recorder).result) << recorder.single().error.value_or("");

  auto received = service_->receivedRequests();
  ASSERT_EQ(received.size(), 1u);
  const ORVReceivedRequest& request = received[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/cn/v1.0/projects/app1/game-service/games");
  EXPECT_NE(request.target.find("page=2"), std::string::npos) << request.target;
  EXPECT_NE(request.target.find("limit=10"), std::string::npos) << request.target;
  // Percent-escapes may come in either case.
  std::string target = request.target;
  std::transform(target.begin(), target.end(), target.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(target.find("language=a%20b%26c%3dd"), std::string::npos) << request.target;
  EXPECT_EQ(request.header("Content-type"), "application/json");
  EXPECT_EQ(request.header("x-orvane-token"), kToken);
  EXPECT_EQ(request.header("x-orvane-uid"), "user-1");
  EXPECT_EQ(request.header("x-orvane-operationId"), "9");
  EXPECT_EQ(request.header("x-orvane-game-signature").size(), 64u);
  EXPECT_TRUE(request.body.empty());
}

TEST_F(ORVServiceRequestIntegrationTest, HostileIdsReachTheServiceAsTheyWere) {
  startService();
  // Unescaped, / adds a segment, ? starts the query, # cuts the rest off, .. may be resolved away,
  // and %2F would be decoded to / unless its percent sign is escaped as %25.
  const std::string ids[] = {"a/b", "x?admin=1", "top#frag", "..", "sp ace", "\xc3\xa9t\xc3\xa9", "%2F"};
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    context_->setAppId(id);
    ORVCompletionRecorder recorder;
    send(true, id, id, kGift, recorder.completion());
    auto entry = outcome(recorder);
    ASSERT_TRUE(entry.result) << entry.error.value_or("");
    auto events = service_->eventsForRoom(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].appId, id);
    EXPECT_EQ(events[0].userId, id);
    EXPECT_EQ(events[0].gameId, "g1");
  }
}

TEST_F(ORVServiceRequestIntegrationTest, EveryAnswerClassOverTheWire) {
  startService();
  // Holds for every row below; the time-out row's 20 second delay is far beyond these 500 ms.
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(500));
  // A row with a result expects success and ignores state, code and msg; one without expects an
  // error envelope with all three.
  struct Case {
    const char* name;
    std::function<void(ORVServiceFault&)> fault;  // none: the service answers itself
    std::optional<std::string> sign;              // a signature of the test's own
    std::optional<std::string> token;             // a token of the test's own
    const char* result;
    const char* state;
    int64_t code;
    const char* msg;  // nullptr: any non-empty text
  };
  // Without a usable code in the body the expected code is the HTTP status: 404, 302, or 200 for
  // an empty, non-JSON or codeless body. A code 0 still fails when data is missing, the text "0"
  // counts as 0, and an empty {} is a valid result.
  const Case cases[] = {
      {"accepted", nullptr, std::nullopt, std::nullopt, R"({"ok":true})", nullptr, 0, ""},
      {"status 404",
       [](ORVServiceFault& f) {
         f.status = 404;
         f.body = "not found";
       },
       std::nullopt, std::nullopt, nullptr, "game_platform_error", 404, "not found"},
      {"redirect",
       [](ORVServiceFault& f) {
         f.status = 302;
         f.headers = {{"Location", "https://elsewhere.test/"}};
       },
       std::nullopt, std::nullopt, nullptr, "game_platform_error", 302, ""},
      {"empty body", [](ORVServiceFault& f) { f.emptyBody = true; }, std::nullopt, std::nullopt, nullptr,
       "game_platform_error", 200, ""},
      {"not JSON", [](ORVServiceFault& f) { f.notJson = true; }, std::nullopt, std::nullopt, nullptr,
       "game_platform_error", 200, ""},
      {"no code", [](ORVServiceFault& f) { f.body = R"({"msg":"who knows"})"; }, std::nullopt, std::nullopt,
       nullptr, "game_platform_error", 200, "who knows"},
      {"closed mid-answer", [](ORVServiceFault& f) { f.closeMidAnswer = true; }, std::nullopt, std::nullopt,
       nullptr, "game_platform_error", 60400, nullptr},
      {"code 0 without data", [](ORVServiceFault& f) { f.body = R"({"code":0})"; }, std::nullopt,
       std::nullopt, nullptr, "game_platform_error", 60400, "Data empty"},
      {"code as text 0", [](ORVServiceFault& f) { f.body = R"({"code":"0","data":{}})"; }, std::nullopt,
       std::nullopt, "{}", nullptr, 0, ""},
      {"bad signature", nullptr, std::string(64, 'a'), std::nullopt, nullptr, "game_platform_error",
       ORVServiceCodeBadSignature, "the signature does not match the request"},
      {"unknown token", nullptr, std::nullopt, orvtest::canaryToken("-unknown"), nullptr,
       "game_platform_error", ORVServiceCodeBadToken, "the token is not accepted"},
      {"time-out", [](ORVServiceFault& f) { f.delay = std::chrono::seconds(20); }, std::nullopt, std::nullopt,
       nullptr, "game_network_error", 60408, nullptr},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing clears a fault here, so each row gets its own room, room0, room1 and so on, and with
    // it its own path; a fault cannot reach the next row.
    std::string room = "room" + std::to_string(index++);
    if (c.fault) {
      ORVServiceFault fault;
      c.fault(fault);
      service_->setFault(giftPath(room), fault);
    }
    // Set on each pass, since the unknown token would otherwise remain for the time-out row after
    // it.
    context_->setNaloToken(c.token.value_or(kToken));
    ORVCompletionRecorder recorder;
    send(true, room, "u1", kGift, recorder.completion(), 8, c.sign);
    auto entry = outcome(recorder);
    EXPECT_NE(entry.result.has_value(), entry.error.has_value());
    if (c.result) {
      ASSERT_TRUE(entry.result) << entry.error.value_or("");
      EXPECT_EQ(*entry.result, nlohmann::json::parse(c.result));
      continue;
    }
    ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
    EXPECT_EQ(envelope.state, c.state);
    EXPECT_EQ(envelope.code, c.code);
    if (c.msg) {
      EXPECT_EQ(envelope.msg, c.msg);
    } else {
      EXPECT_FALSE(envelope.msg.get<std::string>().empty());
    }
  }
}

TEST_F(ORVServiceRequestIntegrationTest, NoNetworkEndsAsANetworkErrorAndIsLogged) {
  // No service is started: nothing listens on this port, so the connection fails and no status or
  // header exists, which the log shows as 0 and (null).
  ASSERT_TRUE(ORVSettings::setProductionEndpoint("http://127.0.0.1:" + std::to_string(closedPort())));
  ORVCompletionRecorder recorder;
  send(true, "r1", "u1", kGift, recorder.completion());
  ORVEnvelope envelope = ORVEnvelope::parse(outcome(recorder).error);
  EXPECT_EQ(envelope.state, "game_network_error");
  EXPECT_EQ(envelope.code, 60408);
  auto lines = requestLogLines();
  ASSERT_EQ(lines.size(), 1u) << logText();
  EXPECT_NE(lines[0].find("responseCode:0 responseHeader:(null) responseBody:(null)"), std::string::npos)
      << lines[0];
}

TEST_F(ORVServiceRequestIntegrationTest, TimeWindowIsCheckedAgainstTheServiceClock) {
  struct Case {
    const char* name;
    int64_t offsetMs;  // the service's clock ahead of the client's by this much
    bool accepted;
    const char* msg;
  };
  const Case cases[] = {
      {"within the window", 10000, true, ""},
      {"expired", 60000, false, "the request has expired"},
      {"from the future", -60000, false, "the timestamp is ahead of the service's clock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (service_) service_->stop();
    // Copied because the service, and the clock it calls, outlives this pass of the loop. The
    // clock reads the time on each call, so the offset stays constant while the test runs.
    int64_t offset = c.offsetMs;
    startService(false, [offset] {
      using namespace std::chrono;
      return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + offset;
    });
    ORVCompletionRecorder recorder;
    send(false, "r1", "u1", "hi", recorder.completion());
    auto entry = outcome(recorder);
    if (c.accepted) {
      EXPECT_TRUE(entry.result) << entry.error.value_or("");
    } else {
      ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
      EXPECT_EQ(envelope.code, ORVServiceCodeOutsideTimeWindow);
      EXPECT_EQ(envelope.msg, c.msg);
    }
  }
}

TEST_F(ORVServiceRequestIntegrationTest, RequestLineShowsTheExchangeButNeverTheToken) {
  startService();
  ORVCompletionRecorder recorder;
  join("g1", "r1", "u1", recorder.completion(), 31);
  ASSERT_TRUE(outcome(recorder).result);
  auto lines = requestLogLines();
  ASSERT_EQ(lines.size(), 1u) << logText();
  const std::string& line = lines[0];
  // Ends at the ? because the query holds time values that differ from run to run.
  std::string prefix =
      "(url:" + service_->origin() + "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join?";
  EXPECT_NE(line.find(prefix), std::string::npos) << line;
  EXPECT_NE(line.find("install_id=INSTALL-1"), std::string::npos) << line;
  EXPECT_NE(
      line.find(" method:POST requestHeader:{Content-type: application/json, x-orvane-game-signature: "),
      std::string::npos)
      << line;
  EXPECT_NE(
      line.find(
          "x-orvane-token: ********, x-orvane-uid: user-1, x-orvane-operationId: 31} requestBody:(null) "
          "responseCode:200 responseHeader:{"),
      std::string::npos)
      << line;
  EXPECT_NE(line.find("responseBody:{\"code\":0,"), std::string::npos) << line;
  // Searches the whole log, so a token written by any other line fails the test too.
  EXPECT_EQ(logText().find(kToken), std::string::npos);
}

TEST_F(ORVServiceRequestIntegrationTest, JoinOverHttpsWithTheTestCa) {
  startService(/*https=*/true);
  ORVCompletionRecorder recorder;
  join("g1", "r1", "u1", recorder.completion());
  auto entry = outcome(recorder);
  ASSERT_TRUE(entry.result) << entry.error.value_or("");
  EXPECT_EQ((*entry.result).value("joinUrl", "").rfind("https://127.0.0.1:", 0), 0u);
  EXPECT_EQ(service_->events().size(), 1u);
}

TEST_F(ORVServiceRequestIntegrationTest, AHundredRequestsInFlightEachEndOnce) {
  startService();
  ORVServiceFault slow;
  // The delay keeps requests open while the others are sent, so that many overlap.
  slow.delay = std::chrono::milliseconds(200);
  service_->setFault(giftPath(), slow);
  constexpr int kCount = 100;
  // i is both the tag of the completion and the operation id, so a doubled or lost outcome can be
  // traced to its request.
  for (int i = 0; i < kCount; ++i) send(true, "r1", "u1", kGift, recorder_.completion(i), i);
  ASSERT_TRUE(recorder_.waitForCalls(kCount));
  // Counting by tag finds what a total hides: one request ending twice and another not at all also
  // makes 100 calls, but leaves 99 tags.
  std::map<int, int> calls;
  for (const auto& entry : recorder_.entries()) {
    ++calls[entry.tag];
    EXPECT_EQ(entry.result, nlohmann::json::parse(R"({"ok":true})")) << entry.error.value_or("");
  }
  EXPECT_EQ(calls.size(), static_cast<size_t>(kCount));
  for (const auto& [tag, count] : calls) EXPECT_EQ(count, 1) << tag;
  EXPECT_EQ(service_->eventsForRoom("r1").size(), static_cast<size_t>(kCount));
}

}  // namespace
