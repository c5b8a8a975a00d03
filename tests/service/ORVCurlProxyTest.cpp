// The libcurl client behind the user's proxy: a CONNECT proxy on loopback
// written here tunnels to the reference service over HTTPS under a name of
// its own, and records everything a client sent it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl/ORVCurlHttpClient.h"
#include "service/ORVRequestSigning.h"
#include "service/ORVServiceAddresses.h"
#include "service/ORVServiceRequest.h"
#include "tests/service/ORVLiveServiceSupport.h"
#include "util/ORVMutex.h"

namespace {

// A name that no resolver knows: only a proxy (or the client's fixed
// addresses) can reach the service under it.
constexpr const char kServiceName[] = "orvane-service.test";
// Distinctive enough that finding it in the log later can only mean that the credentials leaked
// there.
constexpr const char kProxyPassword[] = "proxy-secret-7f3a";

const char* const kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                       "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                       "no_proxy",    "NO_PROXY",   "ORVANE_USE_SYSTEM_PROXY"};

// Returns a connected socket that the caller must close, or -1 when nothing listens on the port. A
// failed connect closes its descriptor here.
int loopbackSocket(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// send() may take only part of the bytes, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a peer that has gone into a plain false, where SIGPIPE would end the whole test process.
// Empty input sends nothing and counts as success.
bool sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A CONNECT proxy on loopback. Each client's request head is kept; a
// "CONNECT host:port" is answered 200 and piped to that port on 127.0.0.1
// (whatever the host), or, when the proxy was made to refuse, answered with
// the refusal. Every byte a client sent is recorded, tunnelled ones included.
class ConnectProxy {
 public:
  // `refusal`: the whole answer to every CONNECT, or "" to tunnel.
  explicit ConnectProxy(std::string refusal = "") : refusal_(std::move(refusal)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so the system picks a free one at bind() and getsockname() reads
    // it back. It is stored before the acceptor thread starts.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback socket for the proxy";
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptAll(); });
  }
  // The order matters. The acceptor is joined first, so connections_ can no longer grow; then the
  // connection threads are joined; the listener is closed last, when no thread can still be using
  // its descriptor.
  ~ConnectProxy() {
    {
      orv::MutexLock lock(&mutex_);
      stopping_ = true;
      // Only shut down, not closed: this wakes a thread blocked in recv() or poll(), and that
      // thread still owns the descriptor and closes it in finish().
      for (int fd : open_) shutdown(fd, SHUT_RDWR);
    }
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> connections;
    {
      // The threads are moved out so that they can be joined without the lock. Each of them needs
      // the mutex in finish(), and joining while holding it would deadlock.
      orv::MutexLock lock(&mutex_);
      connections.swap(connections_);
    }
    for (std::thread& thread : connections) thread.join();
    close(listener_);
  }
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // The proxy's address for the proxy variables, with credentials when given.
  std::string url(const std::string& credentials = "") const {
    return "http://" + (credentials.empty() ? "" : credentials + "@") + "127.0.0.1:" + std::to_string(port_);
  }
  int tunnels() {
    orv::MutexLock lock(&mutex_);
    return tunnels_;
  }
  // A copy made under the lock, because connection threads may still be appending.
  std::vector<std::string> heads() {
    orv::MutexLock lock(&mutex_);
    return heads_;
  }
  // Everything the clients sent so far.
  std::string received() {
    orv::MutexLock lock(&mutex_);
    return received_;
  }

 private:
  void acceptAll() {
    for (;;) {
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;  // shut down
      // Checking stopping_ and registering the client happen under one lock. Either the destructor
      // finds the client in open_ and shuts it down, or this thread sees stopping_ and closes it;
      // no connection falls between the two.
      orv::MutexLock lock(&mutex_);
      if (stopping_) {
        close(client);
        return;
      }
      open_.push_back(client);
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  void record(const char* data, size_t size) {
    orv::MutexLock lock(&mutex_);
    received_.append(data, size);
  }

  // Runs on a thread of its own for one client and owns both sockets of the connection. Each way
  // out hands them to finish(), apart from an upstream socket that was never registered.
  void serve(int client) {
    std::string head;
    char buffer[16384];
    // The head may come in several pieces, so the search runs over everything gathered so far and
    // also finds a blank line split between two reads. The size limit ends the loop for a client
    // that never sends one.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return finish(client, -1);
      record(buffer, static_cast<size_t>(n));
      head.append(buffer, static_cast<size_t>(n));
    }
    const size_t end = head.find("\r\n\r\n");
    // Bytes that came in the same read after the blank line already belong to the tunnel. They are
    // kept and forwarded once the upstream is connected, or the start of the client's stream would
    // be lost.
    std::string rest = end == std::string::npos ? "" : head.substr(end + 4);
    head = head.substr(0, end);
    {
      orv::MutexLock lock(&mutex_);
      heads_.push_back(head);
    }
    // "CONNECT name:port HTTP/1.1"
    int upstream = -1;
    // "CONNECT " is 8 characters long, so the search from 8 finds the space after the port. In
    // "CONNECT orvane-service.test:8443 HTTP/1.1" the space is at 32 and the last colon before it
    // at 27, so the port is the 4 characters from 28: "8443".
    const size_t space = head.find(' ', 8);
    const size_t colon = head.rfind(':', space);
    // A head that is not a CONNECT, or that lacks a host, port or second space, leaves upstream at
    // -1 and gets the same 502 as a port that refuses the connection.
    if (refusal_.empty() && head.rfind("CONNECT ", 0) == 0 && space != std::string::npos &&
        colon != std::string::npos && colon > 8) {
      upstream = loopbackSocket(std::atoi(head.substr(colon + 1, space - colon - 1).c_str()));
    }
    // The head is already in heads_ by now but tunnels_ is untouched, which lets a test tell a
    // refused CONNECT from a proxy that was never asked.
    if (upstream < 0) {
      sendAll(client, refusal_.empty() ? "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n" : refusal_);
      return finish(client, -1);
    }
    {
      orv::MutexLock lock(&mutex_);
      // The destructor may have gone through open_ while this thread was connecting. A socket
      // added after that would miss its shutdown, so it is closed here and not counted.
      if (stopping_) {
        close(upstream);
        upstream = -1;
      } else {
        // Counted before the 200 goes out, so a test that has its response in hand also finds the
        // tunnel in tunnels().
        ++tunnels_;
        open_.push_back(upstream);
      }
    }
    if (upstream < 0) return finish(client, -1);
    if (!sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") || !sendAll(upstream, rest)) {
      return finish(client, upstream);
    }
    // One thread serves both directions. The wait has no timeout; it ends when either side sends
    // or closes, or when the destructor shuts the sockets down.
    pollfd ends[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    for (;;) {
      if (poll(ends, 2, -1) < 0) break;
      bool open = true;
      for (int i = 0; i < 2 && open; ++i) {
        // A hang-up or error is read as well, even without POLLIN: recv() then reports the end.
        // Skipping it would make poll() return at once again and spin.
        if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t n = recv(ends[i].fd, buffer, sizeof buffer, 0);
        // The end of either side ends the whole tunnel; a half-closed connection is not kept
        // going.
        if (n <= 0) {
          open = false;
          break;
        }
        // Index 0 is the client. The service's answers pass through unrecorded, so received()
        // speaks only of what clients sent.
        if (i == 0) record(buffer, static_cast<size_t>(n));
        open = sendAll(ends[1 - i].fd, std::string(buffer, static_cast<size_t>(n)));
      }
      if (!open) break;
    }
    finish(client, upstream);
  }

  // Closing a socket and taking it out of open_ happen under one lock. Otherwise the destructor
  // could shut down a number that was already closed and given to another socket. An upstream of
  // -1 means there was none.
  void finish(int client, int upstream) {
    orv::MutexLock lock(&mutex_);
    for (int fd : {client, upstream}) {
      if (fd < 0) continue;
      shutdown(fd, SHUT_RDWR);
      close(fd);
      open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
    }
  }

  // Never changes after construction, so the connection threads read it without the lock.
  const std::string refusal_;
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  orv::Mutex mutex_;
  bool stopping_ ORV_GUARDED_BY(mutex_) = false;
  std::vector<int> open_ ORV_GUARDED_BY(mutex_);  // shut down when the proxy goes
  // Threads of finished connections stay here too, until the destructor joins them.
  std::vector<std::thread> connections_ ORV_GUARDED_BY(mutex_);
  std::vector<std::string> heads_ ORV_GUARDED_BY(mutex_);
  std::string received_ ORV_GUARDED_BY(mutex_);
  int tunnels_ ORV_GUARDED_BY(mutex_) = 0;
};

// One answer of the HTTP client, waited for.
class Answer {
 public:
  // The callback keeps a pointer to this Answer, which must therefore outlive the request. It
  // notifies while holding the lock, so get() cannot return and let the Answer go while the
  // condition variable is still in use.
  ORVHttpCompletion completion() {
    return [this](ORVHttpResponse response) {
      std::lock_guard<std::mutex> lock(mutex_);
      response_ = std::move(response);
      done_ = true;
      changed_.notify_all();
    };
  }
  // The done_ flag covers a completion that ran before the wait began. After 60 seconds without
  // one the test is marked failed and an empty response is returned.
  ORVHttpResponse get() {
    std::unique_lock<std::mutex> lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; }));
    return response_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  ORVHttpResponse response_;
};

class ORVCurlProxyTest : public ORVLiveServiceTest {
 protected:
  void SetUp() override {
    for (const char* name : kProxyVariables) unsetenv(name);
    ORVLiveServiceTest::SetUp();
    certificates_ = ORVTestCertificates::make(dir_, kServiceName);
    ASSERT_TRUE(certificates_) << "openssl could not make the test certificates";
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_ + "/games";
    config.tokens = {kToken};
    config.printAddress = false;
    config.hostNames = {kServiceName};
    config.certificatePath = certificates_->certificatePath;
    config.privateKeyPath = certificates_->privateKeyPath;
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    ORVSettings::setCaBundlePath(certificates_->caPath);
    ORVSettings::setConnectTimeoutMs(10000);
    namedOrigin_ = std::string("https://") + kServiceName + ":" + std::to_string(service_->port());
    ASSERT_TRUE(ORVSettings::setProductionEndpoint(namedOrigin_));
    ORVServiceFault secure;
    secure.body = "secure";
    service_->setFault("/cn/private/path", secure);
  }
  void TearDown() override {
    ORVLiveServiceTest::TearDown();
    for (const char* name : kProxyVariables) unsetenv(name);
  }

  // Sends a GET of /cn/private/path at `origin` with a token header, on `client`.
  static ORVHttpResponse fetch(ORVHttpClient& client, const std::string& origin) {
    ORVHttpRequest request;
    request.url = origin + "/cn/private/path?room=r1";
    // The token holds the canary text that the tests later look for in the proxy's recording.
    request.headers = {{"x-orvane-token", orvtest::canaryToken("-proxy")}};
    Answer answer;
    client.send(request, answer.completion());
    return answer.get();
  }

  // A client that reaches the service under its name without a proxy too.
  std::unique_ptr<ORVCurlHttpClient> namedClient() const {
    return std::make_unique<ORVCurlHttpClient>(std::vector<std::string>{
        std::string(kServiceName) + ":" + std::to_string(service_->port()) + ":127.0.0.1"});
  }

  // A game list as the engine asks for it, through the platform's client.
  ORVCompletionRecorder::Entry gameList() {
    auto url = orv::url_gamelist(engineCaller());
    EXPECT_TRUE(url);
    std::map<std::string, std::string> parameters = orv::orv_timeParam();
    // The appId joins only the copy that is signed; the parameters handed to the request stay
    // without it.
    auto signedSet = parameters;
    signedSet["appId"] = *context_->appId();
    ORVCompletionRecorder recorder;
    orv::requestWithUrl(engineCaller(), url.value_or(""), "GET", orv::signWithDict(signedSet), 9,
                        nlohmann::json(parameters), std::nullopt, recorder.completion());
    // The recorder is local, so the call must have completed before this method returns.
    EXPECT_TRUE(recorder.waitForCalls(1));
    return recorder.single();
  }

  std::string namedOrigin_;
};

TEST_F(ORVCurlProxyTest, AnHttpsRequestTravelsInATunnelThatShowsTheProxyNoneOfIt) {
  for (const char* variable : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    ConnectProxy proxy;
    setenv(variable, proxy.url().c_str(), 1);
    const size_t before = service_->receivedRequests().size();
    ORVCurlHttpClient client;  // knows no address for the name: only the proxy can reach it
    ORVHttpResponse response = fetch(client, namedOrigin_);
    unsetenv(variable);
    EXPECT_EQ(response.status, 200) << response.error.value_or("");
    EXPECT_EQ(response.body, "secure");
    // The headers are the service's own, not the proxy's answer to the CONNECT.
    for (const auto& [name, value] : response.headers) EXPECT_NE(value, "Connection established") << name;

    EXPECT_EQ(proxy.tunnels(), 1);
    std::vector<std::string> heads = proxy.heads();
    ASSERT_EQ(heads.size(), 1u);
    const std::string connect =
        std::string("CONNECT ") + kServiceName + ":" + std::to_string(service_->port());
    EXPECT_EQ(heads[0].rfind(connect + " HTTP/1.1\r\n", 0), 0u) << heads[0];
    // Nothing of the request itself reached the proxy in the clear.
    const std::string seen = proxy.received();
    EXPECT_EQ(seen.find(orvtest::kCanary), std::string::npos) << "the token reached the proxy";
    EXPECT_EQ(seen.find("x-orvane-token"), std::string::npos);
    EXPECT_EQ(seen.find("/cn/private/path"), std::string::npos);
    EXPECT_EQ(seen.find("room=r1"), std::string::npos);

    auto received = service_->receivedRequests();
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back().path, "/cn/private/path");
  }
}

TEST_F(ORVCurlProxyTest, TheProxyIsPassedByForLoopbackNoProxyAndTheSettingOff) {
  const std::string loopback = "https://127.0.0.1:" + std::to_string(service_->port());
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string origin;
    int tunnels;
  };
  // The arrange step runs after the loop has set the proxy variables. The ".test" entry has to
  // match as a domain suffix of the service's name, and it stands second in the list after a comma
  // and a space.
  const Case cases[] = {
      {"a name, the proxy on", [] {}, namedOrigin_, 1},
      {"the setting off", [] { ORVSettings::setUsesSystemProxy(false); }, namedOrigin_, 0},
      {"ORVANE_USE_SYSTEM_PROXY=0", [] { setenv("ORVANE_USE_SYSTEM_PROXY", "0", 1); }, namedOrigin_, 0},
      {"the setting back on over the environment",
       [] {
         // The environment alone would give 0 tunnels, as in the case before; the explicit setting
         // has to win and bring it back to 1.
         setenv("ORVANE_USE_SYSTEM_PROXY", "0", 1);
         ORVSettings::setUsesSystemProxy(true);
       },
       namedOrigin_, 1},
      {"no_proxy names the host", [] { setenv("no_proxy", kServiceName, 1); }, namedOrigin_, 0},
      {"NO_PROXY names its domain among others", [] { setenv("NO_PROXY", "other.example, .test", 1); },
       namedOrigin_, 0},
      {"a loopback address", [] {}, loopback, 0},
      {"a loopback address, no_proxy naming something else", [] { setenv("no_proxy", "other.example", 1); },
       loopback, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectProxy proxy;
    // With all three pointing at the proxy, a count of zero can only come from the rule under test
    // and not from a variable that was missing.
    for (const char* variable : {"http_proxy", "https_proxy", "all_proxy"}) {
      setenv(variable, proxy.url().c_str(), 1);
    }
    c.arrange();
    ORVHttpResponse response = fetch(*namedClient(), c.origin);
    EXPECT_EQ(response.status, 200) << response.error.value_or("");
    EXPECT_EQ(response.body, "secure");
    EXPECT_EQ(proxy.tunnels(), c.tunnels);
    // heads() also holds requests that were not tunnelled, so zero here means the proxy was not
    // even asked.
    EXPECT_EQ(proxy.heads().size(), static_cast<size_t>(c.tunnels));
    for (const char* name : kProxyVariables) unsetenv(name);
    // Undoes what a case did to the proxy setting. The CA bundle is then given again, as the next
    // round needs it for TLS.
    ORVSettings::reset();
    ORVSettings::setCaBundlePath(certificates_->caPath);
  }
}

// An https:// proxy is a TLS peer like the service: the reference service
// stands in for one (it answers a CONNECT with an error of its own once the
// handshake is through), so only a proxy whose certificate is trusted and
// names it is spoken to.
TEST_F(ORVCurlProxyTest, AnHttpsProxysCertificateIsVerifiedBeforeAnythingIsSent) {
  const std::string port = std::to_string(service_->port());
  struct Case {
    const char* name;
    std::string proxy;
    std::string bundle;
    bool handshake;  // the TLS handshake with the proxy went through
  };
  // Each address leads to the same service on loopback. The second case changes only the CA
  // bundle, the third only the name that the certificate is checked against.
  const Case cases[] = {
      {"trusted, and names the proxy", "https://127.0.0.1:" + port, certificates_->caPath, true},
      {"signed by a CA not trusted", "https://127.0.0.1:" + port, certificates_->otherCaPath, false},
      {"not naming the proxy", "https://localhost:" + port, certificates_->caPath, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("https_proxy", c.proxy.c_str(), 1);
    ORVSettings::setCaBundlePath(c.bundle);
    ORVCurlHttpClient client;
    ORVHttpResponse response = fetch(client, namedOrigin_);
    unsetenv("https_proxy");
    // Holds for the accepted certificate as well: the handshake succeeds there, but the CONNECT is
    // turned down and no tunnel opens.
    EXPECT_FALSE(response.hasResponse);
    ASSERT_TRUE(response.error);
    // The error text shows which step failed. A refused certificate mentions SSL or the
    // certificate, while a proxy that got past the handshake fails at the CONNECT, so the two
    // checks below must come out opposite.
    const bool certificateRefused = response.error->find("SSL") != std::string::npos ||
                                    response.error->find("certificate") != std::string::npos;
    EXPECT_EQ(certificateRefused, !c.handshake) << *response.error;
    EXPECT_EQ(response.error->find("CONNECT") != std::string::npos, c.handshake) << *response.error;
  }
  EXPECT_TRUE(service_->receivedRequests().empty());
}

TEST_F(ORVCurlProxyTest, TheEnginesRequestsReachTheServiceThroughTheTunnel) {
  ConnectProxy proxy;
  // The platform was installed in SetUp, before this variable existed, so the test also needs the
  // proxy to be looked up later than that.
  setenv("https_proxy", proxy.url().c_str(), 1);
  ORVCompletionRecorder::Entry entry = gameList();
  EXPECT_TRUE(entry.result) << entry.error.value_or("");
  EXPECT_EQ(proxy.tunnels(), 1);
  EXPECT_EQ(proxy.received().find(kToken), std::string::npos) << "the token reached the proxy";
  ASSERT_EQ(service_->receivedRequests().size(), 1u);
  // The request log names the service, as without a proxy.
  auto lines = requestLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(url:" + namedOrigin_ + "/cn/"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("responseCode:200"), std::string::npos) << lines[0];
}

TEST_F(ORVCurlProxyTest, AProxyThatRefusesEndsAsANetworkErrorWithItsPasswordOutOfTheLog) {
  struct Case {
    const char* name;
    std::string refusal;  // "": no proxy listens at all
  };
  const Case cases[] = {
      {"refuses the tunnel", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
      {"asks for other credentials",
       "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"corp\"\r\n"
       "Content-Length: 0\r\n\r\n"},
      {"does not listen", ""},
  };
  const std::string credentials = std::string("proxyuser:") + kProxyPassword;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ConnectProxy> proxy;
    std::string address = "http://" + credentials + "@127.0.0.1:" + std::to_string(closedPort());
    if (!c.refusal.empty()) {
      proxy = std::make_unique<ConnectProxy>(c.refusal);
      address = proxy->url(credentials);
    }
    setenv("https_proxy", address.c_str(), 1);
    ORVCompletionRecorder::Entry entry = gameList();
    EXPECT_FALSE(entry.result);
    ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
    EXPECT_EQ(envelope.state, "game_network_error");
    EXPECT_EQ(envelope.code, 60408);
    if (proxy) {
      // The credentials went to the proxy, and only in the CONNECT.
      std::vector<std::string> heads = proxy->heads();
      ASSERT_EQ(heads.size(), 1u);
      EXPECT_NE(heads[0].find("\r\nProxy-Authorization: Basic "), std::string::npos);
      EXPECT_EQ(proxy->tunnels(), 0);
    }
    EXPECT_TRUE(service_->receivedRequests().empty());
  }
  // The service's answer was never there; neither password nor its header reached the log.
  auto lines = requestLogLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (const std::string& line : lines) EXPECT_NE(line.find("responseCode:0 "), std::string::npos) << line;
  const std::string log = logText();
  EXPECT_EQ(log.find(kProxyPassword), std::string::npos);
  EXPECT_EQ(log.find("cHJveHl1c2VyOnByb3h5LXNlY3JldC03ZjNh"), std::string::npos);  // user:password in base64
  EXPECT_EQ(log.find("Proxy-Authorization"), std::string::npos);
}

}  // namespace
