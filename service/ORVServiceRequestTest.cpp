// Tests of the request operation over the in-memory HTTP client: what goes out
// (address, query, headers, body), the refusals that send nothing, the request
// log line, and one completion per request on the completion thread.
#include <gtest/gtest.h>

#include "orvane/testing/ORVTesting.h"
#include "service/ORVServiceRequest.h"
#include "tests/support/ORVServiceTestSupport.h"
#include "util/ORVUrl.h"

namespace {

constexpr const char kUrl[] = "https://svc.orvane.test/cn/v1.0/projects/app1/game-service/games";
// A successful answer, for tests that look mainly at what was sent.
const char* const kJoinAnswer = R"({"code":0,"msg":"ok","data":{"joinUrl":"https://game.test/p"}})";

// Gives each test a fresh in-memory platform, so the requests and queued answers of one test do
// not reach the next.
class ORVServiceRequestTest : public ORVServiceTestBase {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    // The platform becomes current before the base SetUp and is cleared only after the base
    // TearDown, so both run with it in place.
    ORVPlatform::setCurrent(platform_);
    ORVServiceTestBase::SetUp();
  }
  void TearDown() override {
    // Completions run on another thread; waiting here lets those still pending finish before the
    // platform is taken away.
    EXPECT_TRUE(http().waitUntilIdle());
    ORVServiceTestBase::TearDown();
    ORVPlatform::setCurrent(nullptr);
  }

  ORVMemoryHttpClient& http() { return platform_->memoryHttpClient(); }

  // Sends one request and waits for its completion.
  ORVCompletionRecorder::Entry request(const std::string& url, const std::string& method,
                                       const nlohmann::json& parameters = nlohmann::json::object(),
                                       const std::optional<std::string>& body = std::nullopt,
                                       int64_t operationId = 42) {
    ORVCompletionRecorder recorder;
    orv::requestWithUrl(caller(), url, method, "sig-1", operationId, parameters, body, recorder.completion());
    // The completion runs on another thread, so the wait must come before the recorder is read.
    EXPECT_TRUE(http().waitUntilIdle());
    return recorder.single();
  }

  std::shared_ptr<ORVMemoryPlatform> platform_;
};

// The decoded query items of `url`, in order.
std::vector<std::pair<std::string, std::string>> queryItems(const std::string& url) {
  std::vector<std::pair<std::string, std::string>> items;
  std::optional<ORVUrl> parsed = ORVUrl::parse(url);
  if (!parsed || !parsed->query) return items;
  const std::string& text = *parsed->query;
  for (size_t start = 0; start <= text.size();) {
    size_t amp = text.find('&', start);
    std::string item = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t eq = item.find('=');
    items.emplace_back(orv::percentDecode(item.substr(0, eq)),
                       eq == std::string::npos ? "" : orv::percentDecode(item.substr(eq + 1)));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return items;
}

TEST_F(ORVServiceRequestTest, SendsTheFiveHeadersInOrderAndTheBody) {
  struct Case {
    const char* method;
    std::optional<std::string> body;
    int64_t operationId;
    const char* operationText;
  };
  // The last row sends an empty body, which must arrive as a present but empty value and not as no
  // body. The operation ids cover a positive number, a negative one and zero, each expected in
  // decimal.
  const Case cases[] = {
      {"GET", std::nullopt, 123, "123"},
      {"POST", std::string("{\"gift\":\"rose\"}"), -5, "-5"},
      {"POST", std::string(""), 0, "0"},
  };
  for (const Case& c : cases) {
    // Two rows use POST, so the operation id is part of the trace to tell them apart.
    SCOPED_TRACE(c.method + std::string(" ") + c.operationText);
    http().enqueueAnswer(ORVMemoryHttpClient::answer(200, kJoinAnswer));
    request(kUrl, c.method, nlohmann::json::object(), c.body, c.operationId);
    ORVHttpRequest sent = http().requests().back();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.body, c.body);
    ORVHttpHeaders expected = {{"Content-type", "application/json"},
                               {"x-orvane-game-signature", "sig-1"},
                               {"x-orvane-token", kToken},
                               {"x-orvane-uid", "user-1"},
                               {"x-orvane-operationId", c.operationText}};
    // Compares the whole list, so a missing, additional or misplaced header fails as well as a
    // wrong value.
    EXPECT_EQ(sent.headers, expected);
  }
}

// One caller is changed between three requests: a new token, then no token, then neither token nor
// uid. Each request has to reflect the caller as it was when that request was made.
TEST_F(ORVServiceRequestTest, CallerCredentialsAreSentAsGivenAndLeftOutWhenAbsent) {
  http().enqueueAnswer(ORVMemoryHttpClient::answer(200, kJoinAnswer));
  http().enqueueAnswer(ORVMemoryHttpClient::answer(200, kJoinAnswer));
  http().enqueueAnswer(ORVMemoryHttpClient::answer(200, kJoinAnswer));
  caller_.token = orvtest::canaryToken("-renewed");
  request(kUrl, "GET");
  caller_.token = std::nullopt;
  request(kUrl, "GET");
  // The token is still absent from the step before, so this request carries neither credential.
  caller_.uid = std::nullopt;
  request(kUrl, "GET");

  auto sent = http().requests();
  // Asserted because the checks below index into the list.
  ASSERT_EQ(sent.size(), 3u);
  // Index 2 is the token's place, after the content type and the signature.
  EXPECT_EQ(sent[0].headers[2],
            (std::pair<std::string, std::string>("x-orvane-token", orvtest::canaryToken("-renewed"))));
  ORVHttpHeaders withoutToken = {{"Content-type", "application/json"},
                                 {"x-orvane-game-signature", "sig-1"},
                                 {"x-orvane-uid", "user-1"},
                                 {"x-orvane-operationId", "42"}};
  // With the token gone the other headers keep their order; no empty header stands in for it.
  EXPECT_EQ(sent[1].headers, withoutToken);
  ORVHttpHeaders withoutEither = {{"Content-type", "application/json"},
                                  {"x-orvane-game-signature", "sig-1"},
                                  {"x-orvane-operationId", "42"}};
  EXPECT_EQ(sent[2].headers, withoutEither);
}

// Covers both halves of the query rule: what the address already had is thrown away, and each
// parameter becomes one encoded item.
TEST_F(ORVServiceRequestTest, ParametersReplaceTheQueryEncodedByName) {
  http().setAnswerForPath("/cn/v1.0/projects/app1/game-service/games",
                          ORVMemoryHttpClient::answer(200, kJoinAnswer));
  // One value of each kind: strings go out as they are, the others as compact JSON, so true
  // becomes "true" and the nested object {"k":"v"}. The name "a&b" and its value hold characters
  // that would break the query apart if they were not encoded.
  nlohmann::json parameters = {
      {"page", "2"},  {"limit", "10"},   {"a&b", "c=d e#f?"},   {"n", 5},
      {"flag", true}, {"none", nullptr}, {"obj", {{"k", "v"}}}, {"name", "\xc3\xa9"}};
  request(std::string(kUrl) + "?stale=1#frag", "GET", parameters);

  std::string url = http().requests().at(0).url;
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // address begins with kUrl and a "?".
  EXPECT_EQ(url.rfind(std::string(kUrl) + "?", 0), 0u) << url;
  EXPECT_EQ(url.find("stale"), std::string::npos) << url;
  auto items = queryItems(url);
  std::map<std::string, std::string> byName(items.begin(), items.end());
  // The map drops repeated names, so equal sizes show that no name was sent twice.
  EXPECT_EQ(items.size(), byName.size());
  std::map<std::string, std::string> expected = {
      {"page", "2"},    {"limit", "10"},  {"a&b", "c=d e#f?"},      {"n", "5"},
      {"flag", "true"}, {"none", "null"}, {"obj", "{\"k\":\"v\"}"}, {"name", "\xc3\xa9"}};
  EXPECT_EQ(byName, expected);

  // No parameters: no query at all.
  request(kUrl, "GET", nlohmann::json::object());
  // Exact equality also rules out a "?" left at the end.
  EXPECT_EQ(http().requests().at(1).url, kUrl);
}

TEST_F(ORVServiceRequestTest, EndsOnceOnTheCompletionThreadWithResultOrEnvelope) {
  // The answers are queued in the order of the requests below, one for each kind of ending: a
  // result, an HTTP error, and no response.
  http().enqueueAnswer(ORVMemoryHttpClient::answer(200, kJoinAnswer));
  http().enqueueAnswer(ORVMemoryHttpClient::answer(404, "not found"));
  http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
  for (int tag = 0; tag < 3; ++tag) {
    orv::requestWithUrl(caller(), kUrl, "GET", "s", tag, nlohmann::json::object(), std::nullopt,
                        recorder_.completion(tag));
  }
  ASSERT_TRUE(http().waitUntilIdle());
  auto entries = recorder_.entries();
  // Three requests must give exactly three entries, so a completion that runs twice or not at all
  // is caught here.
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& entry : entries) {
    // The completion must not run inside the call, on the thread that made the request.
    EXPECT_NE(entry.thread, std::this_thread::get_id());
    EXPECT_NE(entry.result.has_value(), entry.error.has_value());
  }
  // The index ties each entry to its queued answer, so these checks also rely on the completions
  // arriving in request order.
  EXPECT_EQ(entries[0].result, nlohmann::json::parse(R"({"joinUrl":"https://game.test/p"})"));
  EXPECT_EQ(ORVEnvelope::parse(entries[1].error).code, 404);
  EXPECT_EQ(ORVEnvelope::parse(entries[1].error).msg, "not found");
  EXPECT_EQ(ORVEnvelope::parse(entries[2].error).state, "game_network_error");
  EXPECT_EQ(ORVEnvelope::parse(entries[2].error).code, 60408);
}

// Covers both kinds of refusal, by header content and by address, and expects the same state and
// code for each. The completion must still run, and on another thread, although nothing is sent.
TEST_F(ORVServiceRequestTest, RefusedRequestsSendNothingAndEndWithAnEnvelope) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> token;
    std::optional<std::string> uid;
  };
  // The NUL cases are built so that the NUL survives: the token suffix is given with its length of
  // 3, and the address gets it as a single char. A plain C string would end at the NUL, and the
  // case would then test an ordinary value.
  const Case cases[] = {
      {"token with CR LF", kUrl, orvtest::canaryToken("\r\nx-evil: 1"), std::string("user-1")},
      {"token with NUL", kUrl, orvtest::canaryToken(std::string_view("\0en", 3)), std::string("user-1")},
      {"uid with LF", kUrl, std::string(kToken), std::string("user\nX-Injected: yes")},
      {"plain http to another host", "http://svc.orvane.test/cn/v1.0/x", std::string(kToken),
       std::string("u")},
      {"another scheme", "ftp://svc.orvane.test/x", std::string(kToken), std::string("u")},
      {"address that does not parse", "not a url", std::string(kToken), std::string("u")},
      {"space in the host", "https://svc orvane.test/x", std::string(kToken), std::string("u")},
      {"NUL in the address", std::string("https://svc.orvane.test/") + '\0' + "x", std::string(kToken),
       std::string("u")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    caller_.token = c.token;
    caller_.uid = c.uid;
    auto entry = request(c.url, "POST");
    EXPECT_NE(entry.thread, std::this_thread::get_id());
    EXPECT_FALSE(entry.result);
    ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
    EXPECT_EQ(envelope.state, "game_platform_error");
    EXPECT_EQ(envelope.code, 60400);
  }
  // Checked once after the loop: the client keeps its requests, so one sent by any row would still
  // be listed.
  EXPECT_TRUE(http().requests().empty());
  // The refusals' log lines never show a token either.
  EXPECT_EQ(requestLogLines().size(), std::size(cases));
  // This text was part of a token, so its absence shows that the value is masked to its end, also
  // past a line break.
  EXPECT_EQ(logText().find("x-evil"), std::string::npos);
}

TEST_F(ORVServiceRequestTest, PlainHttpIsSentOnlyToLoopback) {
  // The three spellings of loopback: an IPv4 address, the host name, and an IPv6 address in
  // brackets. The port plays no part in the rule.
  for (const char* url : {"http://127.0.0.1:9/cn/x", "http://localhost:9/cn/x", "http://[::1]:9/cn/x"}) {
    SCOPED_TRACE(url);
    http().enqueueAnswer(ORVMemoryHttpClient::answer(200, kJoinAnswer));
    // A result can come only from the queued answer, so its presence shows that the request was
    // not refused.
    EXPECT_TRUE(request(url, "GET").result);
  }
  EXPECT_EQ(http().requests().size(), 3u);
}

TEST_F(ORVServiceRequestTest, LogLineShowsTheExchangeWithTheTokenMasked) {
  // The response repeats the token under a header name in different letter case, which masking has
  // to recognize as well.
  http().enqueueAnswer(ORVMemoryHttpClient::answer(
      200, kJoinAnswer, {{"Content-Type", "application/json"}, {"X-Orvane-Token", kToken}}));
  request(kUrl, "GET", {{"page", "2"}});
  // Queued after the first request has ended, so the second one gets it: a transport failure with
  // a description.
  http().enqueueAnswer(ORVMemoryHttpClient::noResponse("Could not connect"));
  request(kUrl, "POST", nlohmann::json::object(), std::string("{\"n\":1}"), -5);

  auto lines = requestLogLines();
  // Exactly one line per request; the indexes below depend on it.
  ASSERT_EQ(lines.size(), 2u) << logText();
  EXPECT_NE(lines[0].find("ORVLogger(DEBUG)"), std::string::npos) << lines[0];
  // Fixes the wording and order of the whole entry. Both token headers read "********", and the
  // missing request body reads "(null)".
  EXPECT_NE(
      lines[0].find(std::string("(url:") + kUrl +
                    "?page=2 method:GET requestHeader:{Content-type: "
                    "application/json, x-orvane-game-signature: sig-1, x-orvane-token: ********, "
                    "x-orvane-uid: user-1, x-orvane-operationId: 42} requestBody:(null) responseCode:200 "
                    "responseHeader:{Content-Type: application/json, X-Orvane-Token: ********} "
                    "responseBody:" +
                    kJoinAnswer + ")"),
      std::string::npos)
      << lines[0];
  EXPECT_NE(lines[1].find("method:POST"), std::string::npos) << lines[1];
  // Without a response the code is 0 and both the response headers and body read "(null)", while
  // the request body that was sent is still shown.
  EXPECT_NE(
      lines[1].find("x-orvane-operationId: -5} requestBody:{\"n\":1} responseCode:0 responseHeader:(null) "
                    "responseBody:(null))"),
      std::string::npos)
      << lines[1];
  // Searches the entire log and not just the two request lines, so a token written by another
  // entry would be found too.
  EXPECT_EQ(logText().find(kToken), std::string::npos);
}

}  // namespace
