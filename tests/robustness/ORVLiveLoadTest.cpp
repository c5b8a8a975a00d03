// Load over the real transport: thousands of gifts in flight at once through
// libcurl to the strict reference service on loopback, sent from several host
// threads, straight to the service or through nginx (TLS, HTTP/2) closing each
// client connection after a few requests. Every gift is accepted by the
// service and reported to the delegate exactly once, under its own operation
// id, and the client never holds more connections open than its cap. Run
// under TSan in the test command.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "platform/curl/ORVCurlHttpClient.h"
#include "tests/service/ORVLiveServiceSupport.h"
#include "tests/service/ORVTestNginx.h"

namespace {

// Counts each set-option result by its operation id, and lets a test wait.
class GiftCounter : public ORVGameEngineEventProtocol {
 public:
  struct Count {
    int calls = 0;
    int accepted = 0;
    std::string optionId;
    std::optional<std::string> reason;
  };
  void onMessage(const std::string&, const std::string&) override {}
  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool ok,
                         const std::optional<std::string>& reason) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Count& count = counts_[operationId];
    ++count.calls;
    if (ok) ++count.accepted;
    count.optionId = optionId;
    count.reason = reason;
    ++total_;
    changed_.notify_all();
  }
  void onGetOptionResult(int64_t operationId, const std::string&, bool, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[operationId].calls;
    ++total_;
    changed_.notify_all();
  }
  // Waits until `total` results have arrived; false after `timeout`.
  bool waitFor(size_t total, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return total_ >= total; });
  }
  std::map<int64_t, Count> counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, Count> counts_;
  size_t total_ = 0;
};

struct LoadCase {
  const char* name;
  size_t gifts;
  std::optional<int64_t> cap;      // the connection cap; none for the default
  std::chrono::milliseconds hold;  // how long the service holds each answer
  // Through nginx, closing each client connection after this many requests;
  // none: straight to the service.
  std::optional<int> nginxKeepAliveRequests = std::nullopt;
  bool http2 = true;  // nginx offers HTTP/2
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class ORVLiveLoadTest : public ORVLiveServiceTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ORVLiveLoadTest, GiftsInFlightOverCurlEachEndOnceWithinTheConnectionCap) {
  const LoadCase& c = GetParam();
  // The outcome is under test, not the time: no gift may end by its time-out.
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(int64_t{600} * 1000));
  if (c.cap) {
    ASSERT_TRUE(ORVSettings::setMaxHostConnections(*c.cap));
  }
  const size_t cap = static_cast<size_t>(ORVSettings::maxHostConnections());
  // A line per gift and no request log: the thousands of request lines would only slow the run.
  ORVLogger::sharedLogger().configWith(
      std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelInfo));
  startService();
  ORVTestNginx nginx;  // declared after the service, so it stops first
  if (c.nginxKeepAliveRequests) {
    certificates_ = ORVTestCertificates::make(dir_);
    ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
    ORVTestNginxConfig front;
    front.directory = dir_;
    front.certificatePath = certificates_->certificatePath;
    front.privateKeyPath = certificates_->privateKeyPath;
    front.upstreamPort = service_->port();
    front.keepAliveRequests = *c.nginxKeepAliveRequests;
    front.http2 = c.http2;
    std::string error;
    ASSERT_TRUE(nginx.start(front, &error)) << error;
    ORVSettings::setCaBundlePath(certificates_->caPath);
    ASSERT_TRUE(ORVSettings::setProductionEndpoint(nginx.origin()));
    ASSERT_TRUE(ORVSettings::setTestEndpoint(nginx.origin()));
  }
  auto counter = std::make_shared<GiftCounter>();
  context_->setDelegate(counter);
  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId("g1");
  options->setRoomId("r1");
  options->setUserId("player-9");
  engine().setGameOptions(options);
  if (c.hold.count() > 0) {
    ORVServiceFault held;
    held.delay = c.hold;
    service_->setFault("/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/player-9/send/gift",
                       held);
  }

  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (size_t id = static_cast<size_t>(t); id < c.gifts; id += kThreads) {
        const std::string gift = "{\"gift\":\"star\",\"n\":" + std::to_string(id) + "}";
        EXPECT_EQ(engine().setOptionWithOperationId(static_cast<int64_t>(id), ORVOptionIDSendGift, gift),
                  ORVStatusOK);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(counter->waitFor(c.gifts, std::chrono::seconds(600))) << "a gift never ended";
  // A second result for any gift would show up here.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::map<int64_t, GiftCounter::Count> counts = counter->counts();
  ASSERT_EQ(counts.size(), c.gifts);
  size_t refused = 0;
  for (const auto& [id, count] : counts) {
    SCOPED_TRACE("operation " + std::to_string(id));
    ASSERT_GE(id, 0);
    ASSERT_LT(id, static_cast<int64_t>(c.gifts));
    EXPECT_EQ(count.calls, 1);
    EXPECT_EQ(count.optionId, ORVOptionIDSendGift);
    if (count.accepted != 1 && ++refused <= 5) ADD_FAILURE() << "refused: " << count.reason.value_or("");
  }
  EXPECT_EQ(refused, 0u);
  // The service took each gift once, with its operation id and its own body.
  std::map<std::string, std::string> bodies;
  for (const ORVServiceEvent& event : service_->eventsForRoom("r1")) {
    EXPECT_EQ(event.kind, "gift");
    EXPECT_TRUE(bodies.emplace(event.operationId, event.body).second)
        << "gift " << event.operationId << " twice";
  }
  ASSERT_EQ(bodies.size(), c.gifts);
  for (size_t id = 0; id < c.gifts; id += 97) {
    EXPECT_EQ(bodies[std::to_string(id)], "{\"gift\":\"star\",\"n\":" + std::to_string(id) + "}");
  }
  // The client kept to its cap, and the gifts did travel side by side (the
  // service counts nginx's connections, not the client's, behind nginx).
  if (c.nginxKeepAliveRequests) return;
  EXPECT_LE(service_->peakConnections(), cap);
  EXPECT_GE(service_->peakConnections(), std::min<size_t>(cap, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Loads, ORVLiveLoadTest,
    ::testing::Values(LoadCase{"TenThousandAtTheDefaultCap", 10000, std::nullopt,
                               std::chrono::milliseconds(0)},
                      LoadCase{"AThousandHeldAnswersAtACapOfFour", 1000, 4, std::chrono::milliseconds(20)},
                      LoadCase{"TenThousandThroughNginxClosingEveryTenRequests", 10000, std::nullopt,
                               std::chrono::milliseconds(0), 10},
                      LoadCase{"TenThousandThroughNginxOverHttp1ClosingEveryTenRequests", 10000, std::nullopt,
                               std::chrono::milliseconds(0), 10, false}),
    [](const ::testing::TestParamInfo<LoadCase>& param) { return param.param.name; });

}  // namespace

namespace {

// A request the front took and left unanswered (nginx closes the stream, or
// the connection, without a byte of answer) may have reached the service: it
// ends once with a transport error and is never sent again, over a kept-alive
// connection too.
struct UnansweredCase {
  const char* name;
  bool http2;
  // What the error says, where the transport itself stopped curl's resend;
  // null where curl reports the reset stream in words of its own.
  const char* stoppedResend;
};

void PrintTo(const UnansweredCase& c, std::ostream* out) { *out << c.name; }

class ORVNginxUnansweredTest : public ORVLiveServiceTest,
                               public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(ORVNginxUnansweredTest, ARequestLeftUnansweredEndsOnceAndIsNotSentAgain) {
  startService();
  ORVServiceFault ok;
  ok.body = "ok";
  service_->setFault("/cn/ok", ok);
  certificates_ = ORVTestCertificates::make(dir_);
  ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
  ORVTestNginxConfig front;
  front.directory = dir_;
  front.certificatePath = certificates_->certificatePath;
  front.privateKeyPath = certificates_->privateKeyPath;
  front.upstreamPort = service_->port();
  front.http2 = GetParam().http2;
  front.unansweredPath = "/cn/unanswered";
  ORVTestNginx nginx;
  std::string error;
  ASSERT_TRUE(nginx.start(front, &error)) << error;
  ORVSettings::setCaBundlePath(certificates_->caPath);
  ORVCurlHttpClient client;

  auto sendAndWait = [&](const std::string& path, const char* method) {
    std::promise<ORVHttpResponse> ended;
    ORVHttpRequest request;
    request.url = nginx.origin() + path;
    request.method = method;
    if (std::string(method) == "POST") request.body = "{\"gift\":\"star\"}";
    client.send(request, [&](ORVHttpResponse response) { ended.set_value(std::move(response)); });
    std::future<ORVHttpResponse> response = ended.get_future();
    EXPECT_EQ(response.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << path << " never ended";
    return response.get();
  };
  // The first answer shows how the front answers, and leaves a connection to reuse.
  ORVHttpResponse first = sendAndWait("/cn/ok", "GET");
  ASSERT_EQ(first.body, "ok") << first.error.value_or("");
  ORVHttpResponse unanswered = sendAndWait("/cn/unanswered", "POST");
  EXPECT_FALSE(unanswered.hasResponse);
  ASSERT_TRUE(unanswered.error);
  if (GetParam().stoppedResend) {
    EXPECT_EQ(*unanswered.error, GetParam().stoppedResend);
  }
  // Another answer after it: the front logged the request long before.
  EXPECT_EQ(sendAndWait("/cn/ok", "GET").body, "ok");
  EXPECT_EQ(nginx.unansweredRequests(front), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Fronts, ORVNginxUnansweredTest,
    ::testing::Values(UnansweredCase{"OverHttp2", true, nullptr},
                      UnansweredCase{"OverHttp1", false,
                                     "the connection closed before any answer, after the "
                                     "request went out; it was not sent again"}),
    [](const ::testing::TestParamInfo<UnansweredCase>& param) { return param.param.name; });

}  // namespace
