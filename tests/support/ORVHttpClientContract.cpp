// The rules every HTTP client follows: one completion per request, all on the
// client's completion thread, answers as the peer sent them, transport
// failures with their description, and nothing left unended when the client
// goes.
#include "tests/support/ORVHttpClientContract.h"

#include <strings.h>

#include <map>
#include <optional>
#include <set>

namespace {

// The value of the first header field named `name` (case ignored), or none.
std::optional<std::string> headerValue(const ORVHttpHeaders& headers, const std::string& name) {
  for (const auto& [field, value] : headers) {
    // HTTP field names ignore case, so a peer or client that reports X-Orvane-Test still matches
    // x-orvane-test. The first match wins when a field is repeated.
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
  }
  return std::nullopt;
}

}  // namespace

TEST_P(ORVHttpClientContractTest, AnswersArriveAsThePeerSentThem) {
  const struct {
    const char* path;
    long status;
    std::string body;
    ORVHttpHeaders headers;
  } cases[] = {
      {"/cn/ok", 200, "{\"code\":0}", {{"x-orvane-test", "one"}}},
      {"/cn/missing", 404, "not found", {}},
      {"/cn/empty", 200, "", {}},
      {"/cn/failed", 500, "broken", {{"x-orvane-test", "two words"}}},
      {"/cn/binary", 200, std::string("a\0b\xff", 4), {}},
  };
  for (const auto& c : cases) peer_->serve(c.path, c.status, c.body, c.headers);
  // The tag is the index of the case, so a completion finds its case again by it. All five
  // requests go out before the wait, and their completions may come in another order.
  int tag = 0;
  for (const auto& c : cases) client_->send(get(c.path), completions_.completion(tag++));
  ASSERT_TRUE(completions_.waitFor(std::size(cases)));
  for (const auto& call : completions_.calls()) {
    const auto& c = cases[call.tag];
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(call.response.hasResponse) << call.response.error.value_or("");
    EXPECT_EQ(call.response.status, c.status);
    EXPECT_EQ(call.response.body, c.body);
    // An HTTP error status still counts as an answer: for the 404 and 500 cases hasResponse is
    // true and error stays unset, since error is kept for transport failures.
    EXPECT_EQ(call.response.error, std::nullopt);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(headerValue(call.response.headers, name), value);
  }
}

TEST_P(ORVHttpClientContractTest, RequestsReachThePeerAsSent) {
  peer_->serve("/cn/echo", 200, "ok");
  const struct {
    const char* name;
    const char* method;
    const char* target;
    ORVHttpHeaders headers;
    std::optional<std::string> body;
  } cases[] = {
      {"get with a query", "GET", "/cn/echo?a=1&b=%20x", {{"x-orvane-uid", "user-1"}}, std::nullopt},
      {"post with a body",
       "POST",
       "/cn/echo",
       {{"Content-type", "application/json"}, {"x-orvane-operationId", "-7"}},
       std::string(3000, 'b')},
      {"post with an empty body",
       "POST",
       "/cn/echo?x=",
       {{"Content-type", "application/json"}},
       std::string()},
      {"another method", "DELETE", "/cn/echo", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ORVHttpRequest request = get(c.target);
    request.method = c.method;
    request.headers = c.headers;
    request.body = c.body;
    // A recorder of its own for each case makes waitFor(1) mean this request. Waiting before the
    // next send also makes the last entry of received() this case's request.
    ORVHttpCompletions one;
    client_->send(request, one.completion(0));
    ASSERT_TRUE(one.waitFor(1));
    EXPECT_EQ(one.calls()[0].response.body, "ok") << one.calls()[0].response.error.value_or("");
    std::vector<ORVHttpRequest> received = peer_->received();
    ASSERT_FALSE(received.empty());
    const ORVHttpRequest& arrived = received.back();
    EXPECT_EQ(arrived.url, request.url);
    EXPECT_EQ(arrived.method, c.method);
    for (const auto& [name, value] : c.headers) EXPECT_EQ(headerValue(arrived.headers, name), value) << name;
    // An absent body and an empty one compare equal here, so a peer may report either for a
    // request that carried no bytes.
    EXPECT_EQ(arrived.body.value_or(""), c.body.value_or(""));
  }
  EXPECT_EQ(peer_->received().size(), std::size(cases));
}

TEST_P(ORVHttpClientContractTest, EveryCompletionAndTaskRunsOnTheOneCompletionThread) {
  peer_->serve("/cn/ok", 200, "ok");
  const std::thread::id sender = std::this_thread::get_id();
  client_->send(get("/cn/ok"), completions_.completion(0));
  ORVHttpRequest refused = get("/cn/ok");
  refused.headers = {{"x-orvane-token", "a\r\nx-injected: 1"}};
  client_->send(refused, completions_.completion(1));
  client_->send(get("/cn/ok"), completions_.completion(2));
  // The tasks record blank responses under tags 3 to 5, only to show their thread and order; the
  // checks of response content below leave these tags out.
  for (int tag = 3; tag < 6; ++tag) {
    client_->runOnCompletionThread([this, tag] { completions_.record(tag, ORVHttpResponse{}); });
  }
  // Sent from the completion thread itself, which is allowed too.
  client_->runOnCompletionThread([this] { client_->send(get("/cn/ok"), completions_.completion(6)); });
  ASSERT_TRUE(completions_.waitFor(7));
  auto calls = completions_.calls();
  ASSERT_EQ(calls.size(), 7u);
  // Tags 0, 2 and 6 reach the peer; tag 1 is refused by the client, and tags 3 to 5 are tasks
  // without a request.
  EXPECT_EQ(peer_->received().size(), 3u) << "the request with a line break in a header went out";
  std::set<int> tags;
  std::vector<int> taskOrder;
  for (const auto& call : calls) {
    SCOPED_TRACE(call.tag);
    tags.insert(call.tag);
    EXPECT_NE(call.thread, sender);
    EXPECT_EQ(call.thread, calls[0].thread);
    if (call.tag >= 3 && call.tag < 6) taskOrder.push_back(call.tag);
  }
  EXPECT_EQ(tags.size(), 7u);
  EXPECT_EQ(taskOrder, (std::vector<int>{3, 4, 5}));
  for (const auto& call : calls) {
    if (call.tag == 1) {
      // A header with a line break is never sent: no response, a transport error.
      EXPECT_FALSE(call.response.hasResponse);
      EXPECT_EQ(call.response.status, 0);
      EXPECT_TRUE(call.response.error);
    } else if (call.tag == 0 || call.tag == 2 || call.tag == 6) {
      EXPECT_EQ(call.response.body, "ok") << call.tag << ": " << call.response.error.value_or("");
    }
  }
}

TEST_P(ORVHttpClientContractTest, ATransportFailureEndsWithItsDescription) {
  ORVHttpRequest request;
  request.url = peer_->unreachableUrl();
  client_->send(request, completions_.completion(0));
  ASSERT_TRUE(completions_.waitFor(1));
  ORVHttpResponse response = completions_.calls()[0].response;
  EXPECT_FALSE(response.hasResponse);
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(response.headers.empty());
  // No body at all, unlike the answer with zero bytes in the /cn/empty case, whose body is an
  // empty string.
  EXPECT_EQ(response.body, std::nullopt);
  ASSERT_TRUE(response.error);
  EXPECT_FALSE(response.error->empty());
}

TEST_P(ORVHttpClientContractTest, AHundredRequestsInFlightFromSeveralThreadsEachEndOnce) {
  // The delay keeps many requests open at once on a peer that has a wire to wait on.
  peer_->serve("/cn/slow", 200, "late", {}, std::chrono::milliseconds(200));
  constexpr int kCount = 100;
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([this, t] {
      // Each thread takes every fourth index from its own start: thread 1 sends 1, 5, 9 and so on
      // up to 97. Together the four cover 0 to 99 with no index sent twice, so a count above 1
      // below can only come from the client.
      for (int i = t; i < kCount; i += 4)
        client_->send(get("/cn/slow?i=" + std::to_string(i)), completions_.completion(i));
    });
  }
  for (auto& sender : senders) sender.join();
  ASSERT_TRUE(completions_.waitFor(kCount));
  std::map<int, int> calls;
  for (const auto& call : completions_.calls()) {
    ++calls[call.tag];
    EXPECT_EQ(call.response.status, 200) << call.response.error.value_or("");
    EXPECT_EQ(call.response.body, "late");
  }
  // waitFor counts calls, not distinct tags, so a request completed twice could stand in for one
  // still open. A hundred tags, each with count 1, rule that out.
  EXPECT_EQ(calls.size(), static_cast<size_t>(kCount));
  for (const auto& [tag, count] : calls) EXPECT_EQ(count, 1) << tag;
}

TEST_P(ORVHttpClientContractTest, ADroppedClientFirstEndsEachRequestInFlightOnce) {
  peer_->stall("/cn/never");
  constexpr int kCount = 5;
  for (int i = 0; i < kCount; ++i) client_->send(get("/cn/never"), completions_.completion(i));
  // This drops the test's only reference, which destroys the client. calls() is read next with no
  // waitFor, so the five completions must have run by the time reset returns.
  client_.reset();
  // Ended before the client was gone, each with a transport error.
  auto calls = completions_.calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(kCount));
  std::set<int> tags;
  for (const auto& call : calls) {
    tags.insert(call.tag);
    EXPECT_FALSE(call.response.hasResponse) << call.tag;
    EXPECT_TRUE(call.response.error) << call.tag;
  }
  EXPECT_EQ(tags.size(), static_cast<size_t>(kCount));
}

TEST_P(ORVHttpClientContractTest, CompletionsMaySendAndMayDropTheClient) {
  peer_->serve("/cn/ok", 200, "ok");
  // A plain pointer, since a shared_ptr held by the lambdas could keep the client alive past the
  // reset below. The lambdas refer to this frame, which stays in place while the test waits for
  // both records.
  ORVHttpClient* client = client_.get();
  client->send(get("/cn/ok"), [&](ORVHttpResponse first) {
    completions_.record(0, std::move(first));
    client->send(get("/cn/ok"), [&](ORVHttpResponse second) {
      client_.reset();  // on the completion thread itself
      // Recorded after the reset, so that waitFor succeeds only once client_ has been dropped and
      // TearDown on the test thread does not touch it at the same time.
      completions_.record(1, std::move(second));
    });
  });
  ASSERT_TRUE(completions_.waitFor(2));
  for (const auto& call : completions_.calls()) EXPECT_EQ(call.response.body, "ok") << call.tag;
}
