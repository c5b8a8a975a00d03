// The libcurl client against real peers: the reference game service over HTTP
// and HTTPS, a closed port, and a loopback socket that records the bytes of a
// request as they arrive on the wire.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/curl/ORVCurlHttpClient.h"
#include "tests/service/ORVLiveServiceSupport.h"
#include "tests/support/ORVHttpClientContract.h"
#include "tests/support/ORVTestFolder.h"

namespace {

// The reference game service on loopback over plain HTTP, answering each
// path as told; the settings are the defaults while it lives.
class ServicePeer : public ORVHttpClientPeer {
 public:
  // Settings are process-wide, so they go back to the defaults before the service starts.
  // GoogleTest's fatal assertions cannot be used in a constructor, so a failed start is recorded
  // as a failure and construction goes on.
  ServicePeer() : dir_(orvtest::makeTestFolder("orvane-http-peer")) {
    ORVSettings::reset();
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_;
    config.printAddress = false;
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    EXPECT_TRUE(service_->start(&error)) << error;
  }
  ~ServicePeer() override {
    // The service stops before its games folder is removed, so it is not running over a folder
    // that is gone. The reset keeps settings made by one test from reaching the next.
    service_->stop();
    orvtest::removeTestFolder(dir_);
    ORVSettings::reset();
  }
  std::shared_ptr<ORVHttpClient> makeClient() override { return std::make_shared<ORVCurlHttpClient>(); }
  // Joins without adding a separator, so `path` has to begin with a slash.
  std::string url(const std::string& path) override { return service_->origin() + path; }
  void serve(const std::string& path, long status, const std::string& body, const ORVHttpHeaders& headers,
             std::chrono::milliseconds delay) override {
    ORVServiceFault answer;
    answer.status = static_cast<int>(status);
    answer.headers = headers;
    answer.body = body;
    answer.delay = delay;
    service_->setFault(path, answer);
  }
  // The service holds the answer far longer than any test waits.
  void stall(const std::string& path) override {
    ORVServiceFault late;
    late.delay = std::chrono::seconds(30);
    late.body = "too late";
    service_->setFault(path, late);
  }
  // A loopback port on which nothing listens.
  std::string unreachableUrl() override {
    return "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/cn/x";
  }
  // Rebuilds what the service saw in the client's own request type, so a contract test can compare
  // it directly with what it sent.
  std::vector<ORVHttpRequest> received() override {
    std::vector<ORVHttpRequest> all;
    for (const auto& arrived : service_->receivedRequests()) {
      ORVHttpRequest request;
      // The target is the path with its query, without scheme or host. Putting the origin in front
      // gives the same form as url(), so the two compare equal.
      request.url = service_->origin() + arrived.target;
      request.method = arrived.method;
      request.headers = arrived.headers;
      request.body = arrived.body;
      all.push_back(std::move(request));
    }
    return all;
  }

 private:
  std::string dir_;
  std::unique_ptr<ORVGameService> service_;
};

ORVHttpClientBackend curlHttpClientBackend() {
  // The backend holds a factory and not a peer: a service is started when the factory is called,
  // and each call gives a separate one with its own folder.
  return {"Curl", [] { return std::make_unique<ServicePeer>(); }};
}

INSTANTIATE_TEST_SUITE_P(Curl, ORVHttpClientContractTest, ::testing::Values(curlHttpClientBackend()),
                         httpClientBackendName);

// Accepts one connection on loopback, records the request's bytes and answers
// a fixed 200.
class WireRecorder {
 public:
  // Binds, listens and reads the port back before the thread starts. A client may therefore
  // connect as soon as the constructor returns: the kernel queues the connection until serveOne()
  // accepts it.
  WireRecorder() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialized, so the port is 0 and the kernel picks a free one at bind(). getsockname()
    // below is what tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The order matters and the `||` keeps it: each call needs the one before to have succeeded,
    // and the first failure skips the rest.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      // On this path port_ stays 0 and no thread is started, which is why the destructor and
      // bytes() ask joinable() before they join.
      ADD_FAILURE() << "no loopback socket";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serveOne(); });
  }
  ~WireRecorder() {
    // On Linux, shutting down a listening socket wakes a blocked accept(). Without it the join
    // would hang whenever no client had connected. The descriptor is closed after the join, so the
    // thread does not use a number that may already belong to another file.
    shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // The bytes received, once the answer went out.
  std::string bytes() {
    if (thread_.joinable()) thread_.join();
    return bytes_;
  }

 private:
  // Reads until the header block and the body it announces are complete, then answers. Answering
  // earlier would let the client finish while part of its body was still unrecorded.
  void serveOne() {
    int connection = accept(fd_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    // npos means that the end of the headers has not been seen, so the total length is still
    // unknown.
    size_t expected = std::string::npos;
    while (expected == std::string::npos || bytes_.size() < expected) {
      ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      // Zero is a peer that closed and a negative value an error. Both end the reading with what
      // has arrived so far.
      if (got <= 0) break;
      bytes_.append(buffer, static_cast<size_t>(got));
      // Searches the whole text again after each read, because the blank line may be split between
      // two reads.
      size_t end = bytes_.find("\r\n\r\n");
      if (end != std::string::npos && expected == std::string::npos) {
        size_t length = 0;
        // The match must lie before the blank line, so the same words in a body do not count. 16
        // is the length of "Content-Length: ", and stoul stops at the carriage return after the
        // digits. Without the header, as in a plain GET, the length stays 0.
        size_t at = bytes_.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::stoul(bytes_.substr(at + 16));
        // The 4 is the blank line's "\r\n\r\n". With the headers ending at offset 180 and a body
        // of 3000 bytes, reading goes on until 3184 bytes are there.
        expected = end + 4 + length;
      }
    }
    // "Connection: close" tells the client not to keep the connection, since the recorder accepts
    // just one. The length 2 is that of "{}".
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
    // One less than sizeof leaves out the terminating NUL. MSG_NOSIGNAL turns a peer that has gone
    // away into an error return; otherwise SIGPIPE would end the whole test process.
    send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
    close(connection);
  }

  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::string bytes_;
};

// Waits for completions of the HTTP client itself.
class Responses {
 public:
  // The tag tells the requests apart, as answers may come in another order than the requests. The
  // closure keeps a plain pointer to this object, so the object has to outlive the requests it was
  // given to.
  ORVHttpCompletion completion(int tag) {
    return [this, tag](ORVHttpResponse response) {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.emplace_back(tag, std::move(response));
      // Notifying with the mutex held means that a waiter cannot return, and its owner cannot
      // destroy the condition variable, before notify_all() is done.
      changed_.notify_all();
    };
  }
  // `count` is the total since construction, not the number of new answers: a test that waits step
  // by step passes 1, then 2, and so on. Answers that came before the call count too. False means
  // that a minute passed first.
  bool waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_.size() >= count; });
  }
  // Returns a copy in order of arrival, so a test can go through it without the lock while further
  // completions are added.
  std::vector<std::pair<int, ORVHttpResponse>> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // For a single request. After a time-out the failure is recorded and an empty response returned,
  // so the caller's own checks still run without reading from an empty list.
  ORVHttpResponse only() {
    EXPECT_TRUE(waitFor(1));
    auto all = calls();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? ORVHttpResponse{} : all.front().second;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int, ORVHttpResponse>> calls_;
};

class ORVCurlHttpClientTest : public ORVLiveServiceTest {
 protected:
  // The origin comes from the running service, so startService() has to come first. `path` may
  // carry a query.
  ORVHttpRequest get(const std::string& path) {
    ORVHttpRequest request;
    request.url = service_->origin() + path;
    return request;
  }
  // The service answers "/cn/slow" with "late" after `delay`.
  void answerSlowly(std::chrono::milliseconds delay) {
    ORVServiceFault slow;
    slow.delay = delay;
    slow.body = "late";
    // The answer belongs to the path alone: requests such as "/cn/slow?i=7" get it as well, which
    // lets tests number their requests.
    service_->setFault("/cn/slow", slow);
  }
  Responses responses_;  // outlives client_, whose destruction may still end requests
  ORVCurlHttpClient client_;
};

TEST_F(ORVCurlHttpClientTest, HeadersGoOnTheWireInOrderWithTheBody) {
  WireRecorder wire;
  ORVHttpRequest request;
  // The query holds an escape already made, "%20", which has to reach the wire as it is, neither
  // decoded nor escaped once more.
  request.url = "http://127.0.0.1:" + std::to_string(wire.port()) + "/cn/path?a=1&b=%20";
  request.method = "POST";
  // The empty value is a case of its own: libcurl takes a header line with nothing after the colon
  // as a wish to leave that header out, so the client has to hand it over in another form.
  request.headers = {
      {"Content-type", "application/json"}, {"x-second", "2"}, {"x-empty", ""}, {"x-last", "z"}};
  // For larger POST bodies libcurl may add "Expect: 100-continue" and wait for an interim answer,
  // which the recorder does not give. The check on "Expect:" below shows that the client turns
  // this off.
  request.body = std::string(3000, 'b');
  client_.send(request, responses_.completion(0));
  ORVHttpResponse response = responses_.only();
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "{}");

  std::string bytes = wire.bytes();
  // rfind with position 0 can match at the start alone, so this checks that the bytes begin with
  // the request line.
  EXPECT_EQ(bytes.rfind("POST /cn/path?a=1&b=%20 HTTP/1.1\r\n", 0), 0u) << bytes;
  size_t first = bytes.find("\r\nContent-type: application/json\r\n");
  size_t second = bytes.find("\r\nx-second: 2\r\n");
  // Searched without a value or line end, so a space after the colon makes no difference.
  size_t empty = bytes.find("\r\nx-empty:");
  size_t last = bytes.find("\r\nx-last: z\r\n");
  // npos is the largest size_t, so a missing x-second or x-empty fails the comparison in which it
  // is the smaller side. A missing x-last would pass its comparison, hence the separate check on
  // it.
  ASSERT_NE(first, std::string::npos) << bytes;
  EXPECT_LT(first, second);
  EXPECT_LT(second, empty);
  EXPECT_LT(empty, last);
  EXPECT_NE(last, std::string::npos) << bytes;
  EXPECT_EQ(bytes.find("Expect:"), std::string::npos) << bytes;
  // This is the content type libcurl gives a POST by itself. It must give way to the caller's
  // header, though that is spelled "Content-type".
  EXPECT_EQ(bytes.find("x-www-form-urlencoded"), std::string::npos) << bytes;
  EXPECT_EQ(bytes.substr(bytes.find("\r\n\r\n") + 4), request.body);
}

// Every request names the engine, the platform and, when the host gives one,
// the host's own product first; a token that would break the header is refused.
TEST_F(ORVCurlHttpClientTest, RequestsCarryTheEnginesUserAgentAfterTheHostsProduct) {
  struct Case {
    const char* platform;  // nullptr: as the client starts
    std::optional<std::string> product;
    const char* agent;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, "User-Agent: OrvaneGameEngineKit/1.0.0 (Linux)\r\n"},
      {"Linux; GTK 3", std::nullopt, "User-Agent: OrvaneGameEngineKit/1.0.0 (Linux; GTK 3)\r\n"},
      {"Linux; Qt", std::string("MyHost/2.1"),
       "User-Agent: MyHost/2.1 OrvaneGameEngineKit/1.0.0 (Linux; Qt)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.agent);
    // A client of its own for each case, so the first case sees the platform a client starts with
    // and not one set before.
    ORVCurlHttpClient client;
    if (c.platform) client.setUserAgentPlatform(c.platform);
    // The product is held by ORVSettings and not by the client, so it is set in each case, also to
    // none.
    ASSERT_TRUE(ORVSettings::setUserAgentProduct(c.product));
    WireRecorder wire;
    ORVHttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(wire.port()) + "/cn/agent";
    Responses responses;
    client.send(request, responses.completion(0));
    EXPECT_EQ(responses.only().status, 200);
    const std::string bytes = wire.bytes();
    // The line break in front and the one that ends `agent` pin the whole header line, so extra
    // text before or after the expected value fails.
    EXPECT_NE(bytes.find(std::string("\r\n") + c.agent), std::string::npos) << bytes;
  }
  // A line break would start a further header within this one. A tab and an empty product are
  // refused as well.
  for (const char* refused : {"Bad\r\nX-Injected: 1", "Tab\there", ""}) {
    EXPECT_FALSE(ORVSettings::setUserAgentProduct(std::string(refused))) << refused;
  }
  // The value is the one the last case of the loop above set.
  EXPECT_EQ(ORVSettings::userAgentProduct(), "MyHost/2.1") << "a refused token changes nothing";
  // Cleared because the setting would otherwise outlast this test's clients.
  ASSERT_TRUE(ORVSettings::setUserAgentProduct(std::nullopt));
}

TEST_F(ORVCurlHttpClientTest, AnswersArriveAsTheServiceSentThem) {
  startService();
  struct Case {
    const char* path;
    ORVServiceFault fault;
    long status;
    std::optional<std::string> body;
  };
  ORVServiceFault notFound;
  notFound.status = 404;
  notFound.body = "not found";
  ORVServiceFault empty;
  // An empty answer has to arrive as a body of "", which differs from no body at all: std::nullopt
  // is what a broken-off answer gives.
  empty.emptyBody = true;
  ORVServiceFault notJson;
  notJson.notJson = true;
  ORVServiceFault redirect;
  redirect.status = 302;
  redirect.headers = {{"Location", "/cn/elsewhere"}};
  const Case cases[] = {{"/cn/a", notFound, 404, std::string("not found")},
                        {"/cn/b", empty, 200, std::string("")},
                        {"/cn/c", notJson, 200, std::string("<html><body>not json</body></html>")},
                        {"/cn/d", redirect, 302, std::string("")}};
  int tag = 0;
  // All answers are in place before the first request goes out, since the requests run side by
  // side.
  for (const Case& c : cases) service_->setFault(c.path, c.fault);
  for (const Case& c : cases) client_.send(get(c.path), responses_.completion(tag++));
  ASSERT_TRUE(responses_.waitFor(std::size(cases)));
  // The answers may arrive in any order. The tag is the index into `cases` and finds the
  // expectation for each.
  for (const auto& [index, response] : responses_.calls()) {
    const Case& c = cases[index];
    SCOPED_TRACE(c.path);
    EXPECT_TRUE(response.hasResponse);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.error, std::nullopt);
  }
  // The redirect was not followed: nothing asked for /cn/elsewhere.
  for (const auto& received : service_->receivedRequests()) EXPECT_NE(received.path, "/cn/elsewhere");
  // One arrival for each case: no request was repeated either.
  EXPECT_EQ(service_->receivedRequests().size(), std::size(cases));
}

TEST_F(ORVCurlHttpClientTest, TransportFailuresEndWithTheirDescription) {
  startService();
  // Far below the 20 seconds for which the slow path is held, so that request ends by its time-out
  // and not by an answer.
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(300));
  ORVServiceFault slow;
  slow.delay = std::chrono::seconds(20);
  service_->setFault("/cn/slow", slow);
  ORVServiceFault cut;
  cut.closeMidAnswer = true;
  service_->setFault("/cn/cut", cut);

  ORVHttpRequest closed;
  closed.url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/cn/x";
  client_.send(closed, responses_.completion(0));
  client_.send(get("/cn/slow"), responses_.completion(1));
  client_.send(get("/cn/cut"), responses_.completion(2));
  ASSERT_TRUE(responses_.waitFor(3));
  std::map<int, ORVHttpResponse> byTag;
  // Sorted by tag, because the three failures take different times and end in no fixed order.
  for (auto& [tag, response] : responses_.calls()) byTag[tag] = response;

  EXPECT_FALSE(byTag[0].hasResponse);
  EXPECT_EQ(byTag[0].status, 0);
  ASSERT_TRUE(byTag[0].error);
  // Leaves out the first letter, so the text may say "Connect" or "connect".
  EXPECT_NE(byTag[0].error->find("onnect"), std::string::npos) << *byTag[0].error;

  EXPECT_FALSE(byTag[1].hasResponse);
  ASSERT_TRUE(byTag[1].error);
  EXPECT_NE(byTag[1].error->find("timed out"), std::string::npos) << *byTag[1].error;

  // The status line did arrive, so there is a response and an error at once. The part of the body
  // received is not handed on: body is empty of any value. A caller that looks at hasResponse or
  // the status alone would take this for a success.
  EXPECT_TRUE(byTag[2].hasResponse) << byTag[2].error.value_or("");
  EXPECT_EQ(byTag[2].status, 200);
  EXPECT_EQ(byTag[2].body, std::nullopt);
  EXPECT_TRUE(byTag[2].error);
}

TEST_F(ORVCurlHttpClientTest, TlsPeersAreVerifiedAgainstTheCaBundle) {
  startService(/*https=*/true);
  ORVServiceFault ok;
  ok.body = "secure";
  service_->setFault("/cn/ok", ok);
  // Leads to the same service and port; what differs is the name, which the certificate does not
  // list.
  std::string localhost = "https://localhost:" + std::to_string(service_->port()) + "/cn/ok";
  struct Case {
    const char* name;
    std::optional<std::string> bundle;
    std::string url;
    bool succeeds;
  };
  const Case cases[] = {
      {"the test CA", certificates_->caPath, service_->origin() + "/cn/ok", true},
      {"the system's store", std::nullopt, service_->origin() + "/cn/ok", false},
      {"another CA", certificates_->otherCaPath, service_->origin() + "/cn/ok", false},
      {"a name the certificate lacks", certificates_->caPath, localhost, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share client_, and the one that succeeds comes first. A connection or session
    // accepted under the test CA must therefore not serve the next case, which has the same
    // address but another bundle.
    ORVSettings::setCaBundlePath(c.bundle);
    Responses responses;
    ORVHttpRequest request;
    request.url = c.url;
    client_.send(request, responses.completion(0));
    ORVHttpResponse response = responses.only();
    EXPECT_EQ(response.hasResponse, c.succeeds) << response.error.value_or("");
    if (c.succeeds) {
      EXPECT_EQ(response.body, "secure");
    } else {
      EXPECT_TRUE(response.error);
    }
  }
}

TEST_F(ORVCurlHttpClientTest, AtMostTheCapOfConnectionsCarryEveryRequest) {
  startService();
  ASSERT_TRUE(ORVSettings::setMaxHostConnections(3));
  // The delay makes the requests overlap. With immediate answers one or two connections might be
  // enough and the cap would not be reached. Thirty requests over three connections make about ten
  // rounds of 50 ms.
  answerSlowly(std::chrono::milliseconds(50));
  constexpr int kCount = 30;
  for (int i = 0; i < kCount; ++i)
    client_.send(get("/cn/slow?i=" + std::to_string(i)), responses_.completion(i));
  ASSERT_TRUE(responses_.waitFor(kCount));
  for (const auto& [tag, response] : responses_.calls()) {
    EXPECT_EQ(response.body, "late") << tag << ": " << response.error.value_or("");
  }
  // Three at once, and the same three kept alive for all the others.
  EXPECT_EQ(service_->peakConnections(), 3u);
  // Counts connections over the whole test, unlike the peak: a connection closed and opened again
  // would raise this number and leave the peak at 3.
  EXPECT_EQ(service_->acceptedConnections(), 3u);
}

// Every connection after the first may resume its TLS session; each is still
// to the verified peer, and every answer arrives.
TEST_F(ORVCurlHttpClientTest, AnHttpsBurstOverSeveralConnectionsGetsEveryAnswer) {
  startService(/*https=*/true);
  ORVSettings::setCaBundlePath(certificates_->caPath);
  ASSERT_TRUE(ORVSettings::setMaxHostConnections(4));
  answerSlowly(std::chrono::milliseconds(20));
  ORVHttpRequest first = get("/cn/slow");
  // One request runs to its end first, so that a TLS session can be there to resume when the burst
  // opens further connections.
  client_.send(first, responses_.completion(0));
  ASSERT_TRUE(responses_.waitFor(1));
  constexpr int kCount = 40;
  for (int i = 1; i <= kCount; ++i) {
    client_.send(get("/cn/slow?i=" + std::to_string(i)), responses_.completion(i));
  }
  ASSERT_TRUE(responses_.waitFor(kCount + 1));
  std::set<int> tags;
  for (const auto& [tag, response] : responses_.calls()) {
    tags.insert(tag);
    EXPECT_EQ(response.body, "late") << tag << ": " << response.error.value_or("");
  }
  // waitFor() counts completions, not requests. The set shows that the 41 completions belong to 41
  // different requests and none stands in for a missing one.
  EXPECT_EQ(tags.size(), static_cast<size_t>(kCount + 1));
  EXPECT_EQ(service_->peakConnections(), 4u);
}

TEST_F(ORVCurlHttpClientTest, ARequestWaitingForAConnectionEndsByItsOwnTimeOut) {
  startService();
  ASSERT_TRUE(ORVSettings::setMaxHostConnections(1));
  answerSlowly(std::chrono::seconds(3));
  // The time-out is changed between the two sends, so this also shows that a request keeps the one
  // in force when it was sent: 20 seconds for the first, 300 ms for the second.
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(20000));
  client_.send(get("/cn/slow"), responses_.completion(0));
  // Behind the first on the only connection, with a time-out far shorter than its wait.
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(300));
  client_.send(get("/cn/slow"), responses_.completion(1));
  ASSERT_TRUE(responses_.waitFor(2));
  auto calls = responses_.calls();
  // calls() is in order of arrival. The waiting request should end after about 0.3 seconds and the
  // one holding the connection after about 3.
  ASSERT_EQ(calls[0].first, 1) << "the waiting request ended only after the one ahead of it";
  EXPECT_FALSE(calls[0].second.hasResponse);
  ASSERT_TRUE(calls[0].second.error);
  EXPECT_NE(calls[0].second.error->find("timed out"), std::string::npos) << *calls[0].second.error;
  // This part of the text separates a request that never got a connection from one that was sent
  // and had no answer in time.
  EXPECT_NE(calls[0].second.error->find("before the request could be sent"), std::string::npos)
      << *calls[0].second.error;
  EXPECT_EQ(calls[1].second.body, "late");
  // It never reached the service.
  EXPECT_EQ(service_->receivedRequests().size(), 1u);
}

// A time-out of the environment too large for the clock (or for 64 bits) is
// refused for the default, so a request still waits for its answer instead
// of ending at once, and no conversion overflows (the sanitizer builds check).
TEST_F(ORVCurlHttpClientTest, AnOutOfRangeTimeOutOfTheEnvironmentStillLetsTheAnswerArrive) {
  startService();
  answerSlowly(std::chrono::milliseconds(200));
  // In turn: too many digits for 64 bits; a count of milliseconds that just fits 64 bits as
  // nanoseconds but not once the current time is added; the largest 64-bit value; one millisecond
  // more than a day; and a negative number.
  const char* texts[] = {"99999999999999999999", "9223372036854", "9223372036854775807", "86400001", "-1"};
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(texts[i]);
    ASSERT_EQ(setenv("ORVANE_REQUEST_TIMEOUT_MS", texts[i], 1), 0);
    ASSERT_EQ(setenv("ORVANE_CONNECT_TIMEOUT_MS", texts[i], 1), 0);
    client_.send(get("/cn/slow"), responses_.completion(static_cast<int>(i)));
    // Waits for each answer before the variables change again, which also makes the last entry of
    // calls() the answer to this round's request.
    ASSERT_TRUE(responses_.waitFor(i + 1));
    const auto calls = responses_.calls();
    const ORVHttpResponse& answer = calls.back().second;
    // GoogleTest evaluates the message when the check fails, which is when `error` holds a text.
    EXPECT_FALSE(answer.error) << *answer.error;
    EXPECT_EQ(answer.body, "late");
  }
  // Left in place, the variables would reach the tests that run later in this process.
  unsetenv("ORVANE_REQUEST_TIMEOUT_MS");
  unsetenv("ORVANE_CONNECT_TIMEOUT_MS");
}

// A connection's worth of requests waits inside curl, the rest in the client's
// own queue for the host; each ends once, by its own time-out, in either place.
TEST_F(ORVCurlHttpClientTest, RequestsQueuedBehindABurstEndByTheirOwnTimeOut) {
  startService();
  ASSERT_TRUE(ORVSettings::setMaxHostConnections(1));
  answerSlowly(std::chrono::seconds(3));
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(20000));
  client_.send(get("/cn/slow"), responses_.completion(0));
  // With a cap of one, the first of the six waits inside curl and the other five in the client's
  // queue, so both places are covered.
  constexpr int kWaiting = 6;
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(300));
  for (int i = 1; i <= kWaiting; ++i) client_.send(get("/cn/slow"), responses_.completion(i));
  ASSERT_TRUE(responses_.waitFor(kWaiting + 1));
  auto calls = responses_.calls();
  ASSERT_EQ(calls.size(), static_cast<size_t>(kWaiting + 1));
  std::set<int> tags;
  // The first six arrivals have to be the waiting requests, in any order among themselves; the
  // request that held the connection comes last.
  for (int i = 0; i < kWaiting; ++i) {
    const auto& [tag, response] = calls[static_cast<size_t>(i)];
    SCOPED_TRACE(tag);
    EXPECT_NE(tag, 0) << "a waiting request ended only after the one ahead of it";
    tags.insert(tag);
    EXPECT_FALSE(response.hasResponse);
    ASSERT_TRUE(response.error);
    EXPECT_NE(response.error->find("before the request could be sent"), std::string::npos) << *response.error;
  }
  EXPECT_EQ(tags.size(), static_cast<size_t>(kWaiting));
  EXPECT_EQ(calls.back().first, 0);
  EXPECT_EQ(calls.back().second.body, "late");
  // The requests that timed out were dropped and not sent late, once the connection was free.
  EXPECT_EQ(service_->receivedRequests().size(), 1u);
}

TEST_F(ORVCurlHttpClientTest, RequestsWaitingForTheConnectionGoOutInTheOrderSent) {
  startService();
  ASSERT_TRUE(ORVSettings::setMaxHostConnections(1));
  answerSlowly(std::chrono::milliseconds(5));
  constexpr int kCount = 25;
  for (int i = 0; i < kCount; ++i) {
    client_.send(get("/cn/slow?i=" + std::to_string(i)), responses_.completion(i));
  }
  ASSERT_TRUE(responses_.waitFor(kCount));
  // The order in which the service received the requests, compared below with the order of the
  // send() calls.
  auto received = service_->receivedRequests();
  ASSERT_EQ(received.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(received[static_cast<size_t>(i)].target, "/cn/slow?i=" + std::to_string(i));
  }
  auto calls = responses_.calls();
  for (int i = 0; i < kCount; ++i) {
    // With a single connection an answer comes before the next request goes out, so the
    // completions follow the same order.
    EXPECT_EQ(calls[static_cast<size_t>(i)].first, i);
    EXPECT_EQ(calls[static_cast<size_t>(i)].second.body, "late") << i;
  }
}

// A burst to one host does not hold up a request to another behind it.
TEST_F(ORVCurlHttpClientTest, ABurstToOneHostLetsAnotherHostsRequestsThrough) {
  startService();
  ASSERT_TRUE(ORVSettings::setMaxHostConnections(1));
  answerSlowly(std::chrono::milliseconds(100));
  ORVServiceFault ok;
  ok.body = "other";
  service_->setFault("/cn/ok", ok);
  const std::string port = std::to_string(service_->port());
  ORVSettings::setUsesSystemProxy(false);  // the other name is not a loopback one
  // Declared outside the block so that the client, destroyed at the block's end, goes before the
  // object its completions write to.
  Responses responses;
  {
    // The entry has libcurl's "host:port:address" form and maps the made-up name to loopback
    // without a DNS query. Both names reach the same service, yet they are different hosts to the
    // client, so each has its own cap of one connection.
    ORVCurlHttpClient client({"other.test:" + port + ":127.0.0.1"});
    constexpr int kBurst = 10;
    for (int i = 0; i < kBurst; ++i) client.send(get("/cn/slow"), responses.completion(i));
    ORVHttpRequest other;
    other.url = "http://other.test:" + port + "/cn/ok";
    client.send(other, responses.completion(kBurst));
    ASSERT_TRUE(responses.waitFor(kBurst + 1));
    auto calls = responses.calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(kBurst + 1));
    auto other_end =
        std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.first == kBurst; });
    ASSERT_NE(other_end, calls.end());
    EXPECT_EQ(other_end->second.body, "other") << other_end->second.error.value_or("");
    // The burst takes about 100 ms for each of its ten requests, one after another. Queued behind
    // it, the other request would be at index 10; with a connection of its own it should be among
    // the first five.
    EXPECT_LT(other_end - calls.begin(), kBurst / 2) << "the other host's request waited behind the burst";
    for (const auto& [tag, response] : calls) {
      if (tag != kBurst) {
        EXPECT_EQ(response.body, "late") << tag << ": " << response.error.value_or("");
      }
    }
  }
}

TEST_F(ORVCurlHttpClientTest, DestroyedClientEndsEveryRequestInFlightOrWaiting) {
  startService();
  ORVServiceFault slow;
  slow.delay = std::chrono::seconds(30);
  service_->setFault("/cn/slow", slow);
  // With a cap of one, one of the five waits for the connection inside curl
  // and three in the client's own queue.
  for (int64_t cap : {ORVSettings::kDefaultMaxHostConnections, int64_t{1}}) {
    SCOPED_TRACE("cap " + std::to_string(cap));
    ASSERT_TRUE(ORVSettings::setMaxHostConnections(cap));
    Responses responses;
    {
      ORVCurlHttpClient client;
      for (int i = 0; i < 5; ++i) client.send(get("/cn/slow"), responses.completion(i));
      // Runs on the client's own completion thread, so the send may come while the destructor is
      // already at work. `this` is captured for get().
      client.runOnCompletionThread([&client, &responses, this] {
        // Queued behind the five; a request sent while the client goes still ends.
        client.send(get("/cn/slow"), responses.completion(5));
      });
    }
    // There is no waitFor() here on purpose: once the destructor has returned, the six completions
    // must have run. One that came later would find `responses` destroyed.
    auto calls = responses.calls();
    ASSERT_EQ(calls.size(), 6u);
    std::set<int> tags;
    for (const auto& [tag, response] : calls) {
      tags.insert(tag);
      EXPECT_FALSE(response.hasResponse) << tag;
      // The same text is expected whether a request was in flight, inside curl or still in the
      // client's queue.
      EXPECT_EQ(response.error, "the HTTP client was shut down") << tag;
    }
    EXPECT_EQ(tags.size(), 6u);
  }
}

TEST_F(ORVCurlHttpClientTest, ACompletionThatWaitsDoesNotHoldUpTheNetwork) {
  startService();
  ORVServiceFault ok;
  ok.body = "ok";
  service_->setFault("/cn/ok", ok);
  std::promise<bool> secondReachedService;
  // The completion uses the test's locals by reference, so the test must not return before both
  // completions have run; reached.get() and waitFor(2) see to that.
  client_.send(get("/cn/ok"), [&](ORVHttpResponse first) {
    client_.send(get("/cn/ok"), responses_.completion(1));
    // Still inside this completion, the second request goes out and is answered.
    bool reached = false;
    // Polls for up to ten seconds, 1000 times 10 ms, and so keeps this completion occupied. If the
    // network work waited for it, the count would stay at 1.
    for (int i = 0; i < 1000 && !reached; ++i) {
      reached = service_->receivedRequests().size() >= 2;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    secondReachedService.set_value(reached);
    // Recorded after the polling, so the first request counts as ended only when its completion is
    // nearly done.
    responses_.completion(0)(std::move(first));
  });
  std::future<bool> reached = secondReachedService.get_future();
  EXPECT_TRUE(reached.get()) << "the second request waited for the first completion";
  ASSERT_TRUE(responses_.waitFor(2));
  for (const auto& [tag, response] : responses_.calls()) EXPECT_EQ(response.body, "ok") << tag;
}

// Nothing waits for the transport's idle wait: with it an hour long, every
// request still ends, however it was sent and whatever the connections do
// (closed by the service after a few requests, waiting for the cap, a TLS
// handshake under way). A wake-up lost anywhere would hold a request for the
// hour, far past the time the test waits for each answer.
enum class Sending {
  kOneAtATime,       // from the test's thread, each once the one before has ended
  kFromCompletions,  // each from the completion of the one before
  kBursts,           // from four threads at once, in rounds
};

struct IdleWaitCase {
  const char* name;
  Sending sending;
  bool https;
  std::optional<int64_t> cap;  // the connection cap; none for the default
  size_t keepAliveRequests;    // the service closes a connection after this many
  // How long the service holds each answer. In the bursts 2 ms keeps the connections busy, so that
  // requests pile up at the cap.
  std::chrono::milliseconds hold;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would print the bytes of the struct.
void PrintTo(const IdleWaitCase& c, std::ostream* out) { *out << c.name; }

class ORVCurlIdleWaitTest : public ORVLiveServiceTest, public ::testing::WithParamInterface<IdleWaitCase> {
 protected:
  // Starts a service with its own limit of requests for each connection. The certificates are made
  // first because the service needs their paths when it starts, and the client is told to accept
  // their CA.
  void startServiceClosingAfter(size_t requests, bool https) {
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_ + "/games";
    config.printAddress = false;
    config.keepAliveRequests = requests;
    if (https) {
      certificates_ = ORVTestCertificates::make(dir_);
      ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
      config.certificatePath = certificates_->certificatePath;
      config.privateKeyPath = certificates_->privateKeyPath;
      ORVSettings::setCaBundlePath(certificates_->caPath);
    }
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
  }
  // The tag is in the query and in the body, so the requests differ from one another, while the
  // path stays the one the answer is set for.
  ORVHttpRequest ok(size_t tag) {
    ORVHttpRequest request;
    request.url = service_->origin() + "/cn/ok?i=" + std::to_string(tag);
    request.method = "POST";
    request.body = "{\"n\":" + std::to_string(tag) + "}";
    return request;
  }
};

TEST_P(ORVCurlIdleWaitTest, EveryRequestEndsWithoutWaitingForTheIdleWait) {
  const IdleWaitCase& c = GetParam();
  constexpr std::chrono::hours kHour{1};
  // The request time-out is an hour as well. A shorter one would itself wake the transport and so
  // hide a lost wake-up.
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(std::chrono::milliseconds(kHour).count()));
  if (c.cap) {
    ASSERT_TRUE(ORVSettings::setMaxHostConnections(*c.cap));
  }
  startServiceClosingAfter(c.keepAliveRequests, c.https);
  ORVServiceFault answer;
  answer.body = "ok";
  answer.delay = c.hold;
  service_->setFault("/cn/ok", answer);
  Responses responses;
  // No host entries, and an idle wait of an hour. The pointer lets the test destroy the client
  // before it looks at the results.
  auto client = std::make_unique<ORVCurlHttpClient>(std::vector<std::string>{}, kHour);

  constexpr size_t kCount = 200;
  switch (c.sending) {
    case Sending::kOneAtATime:
      for (size_t i = 0; i < kCount; ++i) {
        client->send(ok(i), responses.completion(static_cast<int>(i)));
        ASSERT_TRUE(responses.waitFor(i + 1)) << "request " << i << " waited";
      }
      break;
    case Sending::kFromCompletions: {
      // A std::function, so that the closure can call itself through the reference. Each
      // completion sends the next request before it records its own end, so once 200 are recorded
      // none of them still needs sendFrom, which goes away with this block.
      std::function<void(size_t)> sendFrom = [&](size_t i) {
        client->send(ok(i), [&, i](ORVHttpResponse response) {
          if (i + 1 < kCount) sendFrom(i + 1);
          responses.completion(static_cast<int>(i))(std::move(response));
        });
      };
      sendFrom(0);
      ASSERT_TRUE(responses.waitFor(kCount)) << responses.calls().size() << " ended, then one waited";
      break;
    }
    case Sending::kBursts:
      // Five rounds of 40 requests. Thread t takes every fourth number: in the round from 40,
      // thread 1 sends 41, 45 and so on up to 77. Waiting for a round to end lets the transport
      // fall idle, so the next burst has to wake it.
      for (size_t round = 0; round < kCount; round += 40) {
        std::vector<std::thread> senders;
        for (size_t t = 0; t < 4; ++t) {
          senders.emplace_back([&, t] {
            for (size_t i = round + t; i < round + 40; i += 4) {
              client->send(ok(i), responses.completion(static_cast<int>(i)));
            }
          });
        }
        for (auto& sender : senders) sender.join();
        ASSERT_TRUE(responses.waitFor(round + 40)) << "a request of the round from " << round << " waited";
      }
      break;
  }
  // Destroying the client first means that a surplus completion would already be in the list when
  // it is checked.
  client.reset();
  std::set<int> tags;
  for (const auto& [tag, response] : responses.calls()) {
    // insert() reports false for a tag already there, which is a request that ended twice.
    EXPECT_TRUE(tags.insert(tag).second) << tag << " twice";
    EXPECT_EQ(response.body, "ok") << tag << ": " << response.error.value_or("");
  }
  EXPECT_EQ(tags.size(), kCount);
}

// With 200 requests, a limit of 1000 is not reached, while a limit of 3 needs at least 67
// connections. The names become part of the test names, so they hold letters only and differ from
// one another.
INSTANTIATE_TEST_SUITE_P(
    Sendings, ORVCurlIdleWaitTest,
    ::testing::Values(IdleWaitCase{"OneAtATimeOverHttp", Sending::kOneAtATime, false, std::nullopt, 1000,
                                   std::chrono::milliseconds(0)},
                      IdleWaitCase{"OneAtATimeOverHttpsClosedEveryThirdRequest", Sending::kOneAtATime, true,
                                   std::nullopt, 3, std::chrono::milliseconds(0)},
                      IdleWaitCase{"FromCompletionsOverHttpsClosedEveryThirdRequest",
                                   Sending::kFromCompletions, true, std::nullopt, 3,
                                   std::chrono::milliseconds(0)},
                      IdleWaitCase{"BurstsAtACapOfTwoClosedEveryFifthRequest", Sending::kBursts, false, 2, 5,
                                   std::chrono::milliseconds(2)},
                      IdleWaitCase{"BurstsOverHttpsAtACapOfTwoClosedEveryFifthRequest", Sending::kBursts,
                                   true, 2, 5, std::chrono::milliseconds(2)}),
    [](const ::testing::TestParamInfo<IdleWaitCase>& param) { return param.param.name; });

TEST_F(ORVCurlHttpClientTest, HeaderWithLineBreakIsNeverSent) {
  startService();
  ORVHttpRequest request = get("/cn/x");
  request.headers = {{"x-orvane-token", orvtest::canaryToken("\r\nx-injected: 1")}};
  client_.send(request, responses_.completion(0));
  // The refusal comes through the completion like other failures, so a caller needs no separate
  // path for it.
  ORVHttpResponse response = responses_.only();
  EXPECT_FALSE(response.hasResponse);
  EXPECT_TRUE(response.error);
  EXPECT_TRUE(service_->receivedRequests().empty());
}

}  // namespace

// A kept-alive connection the service closed while it sat idle in the
// client's cache is not used again: the next request goes out on a new
// connection and is answered, a POST as well, which the client never sends a
// second time. Over TLS the service's close alert waits unread on the socket.
struct IdleCloseCase {
  const char* name;
  bool https;
  const char* method;
};

void PrintTo(const IdleCloseCase& c, std::ostream* out) { *out << c.name; }

// Adds just the parameter. The test starts the service itself, because it needs a short keep-alive
// time-out.
class ORVCurlIdleCloseTest : public ORVLiveServiceTest,
                             public ::testing::WithParamInterface<IdleCloseCase> {};

TEST_P(ORVCurlIdleCloseTest, RequestAfterTheServiceClosedAnIdleConnectionIsAnswered) {
  const IdleCloseCase& c = GetParam();
  ORVGameServiceConfig config;
  config.gamesDirectory = dir_ + "/games";
  config.printAddress = false;
  // Short, so that each round soon reaches the state under test: a connection the service has
  // closed while the client may still hold it.
  config.keepAliveTimeout = std::chrono::seconds(1);
  if (c.https) {
    certificates_ = ORVTestCertificates::make(dir_);
    ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
    config.certificatePath = certificates_->certificatePath;
    config.privateKeyPath = certificates_->privateKeyPath;
    ORVSettings::setCaBundlePath(certificates_->caPath);
  }
  service_ = std::make_unique<ORVGameService>(config);
  std::string error;
  ASSERT_TRUE(service_->start(&error)) << error;
  ORVServiceFault answer;
  answer.body = "ok";
  service_->setFault("/cn/ok", answer);
  // With an hour-long idle wait and time-out, a request sent again that
  // nothing woke the transport for would wait far past waitFor().
  constexpr std::chrono::hours kHour{1};
  ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(std::chrono::milliseconds(kHour).count()));
  ORVCurlHttpClient client(std::vector<std::string>{}, kHour);
  Responses responses;

  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    ORVHttpRequest request;
    request.url = service_->origin() + "/cn/ok?round=" + std::to_string(round);
    request.method = c.method;
    if (request.method == "POST") request.body = "{}";
    client.send(request, responses.completion(round));
    ASSERT_TRUE(responses.waitFor(static_cast<size_t>(round) + 1)) << "round " << round;
    // The connection stays in the client's cache until the service's
    // keep-alive time-out closes it.
    bool closed = false;
    // Waits up to 30 seconds, 3000 times 10 ms, for a close that is due after one.
    for (int i = 0; i < 3000 && !closed; ++i) {
      // This is the service's view. The next round starts right after it, and the client has to
      // find out by itself that its cached connection is finished.
      closed = service_->openConnections() == 0;
      if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(closed) << "the service kept its connection open";
  }
  for (const auto& [tag, response] : responses.calls()) {
    EXPECT_EQ(response.body, "ok") << "round " << tag << ": " << response.error.value_or("");
  }
  EXPECT_EQ(service_->receivedRequests().size(), static_cast<size_t>(kRounds))
      << "a request went twice or never";
  // One new connection for each of the three rounds: fewer would mean that one was used again,
  // more that a further attempt was made.
  EXPECT_EQ(service_->acceptedConnections(), static_cast<size_t>(kRounds));
}

INSTANTIATE_TEST_SUITE_P(Transports, ORVCurlIdleCloseTest,
                         ::testing::Values(IdleCloseCase{"PostOverHttp", false, "POST"},
                                           IdleCloseCase{"PostOverHttps", true, "POST"},
                                           IdleCloseCase{"GetOverHttps", true, "GET"}),
                         [](const ::testing::TestParamInfo<IdleCloseCase>& param) {
                           return param.param.name;
                         });
