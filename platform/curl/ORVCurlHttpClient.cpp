// libcurl's multi interface driven from one transport thread. Callers queue
// jobs (a request, or a task for the completion thread) and wake the thread
// with curl_multi_wakeup(); the thread starts the transfers and drives them
// all with curl_multi_perform()/curl_multi_poll(). Each completion is handed
// to a completion thread of its own, which calls it once: the callers' code
// never holds up the network.
//
// curl opens at most ORVSettings::maxHostConnections() connections to a host.
// The transport hands curl only as many transfers for a host as its
// connections can carry and as many again to follow at once (over HTTP/2 as
// well, where curl could run more streams on a connection); the others wait
// in the transport's own queue for that host, in the order sent (curl walks
// every transfer it holds waiting each time one is removed, which made a
// burst of thousands cost time in the square of its size). A waiting
// transfer is not timed by curl, so the transport thread keeps every
// transfer's deadline (counted from send()) and ends the late ones itself.
//
// A transfer gets its curl handle only when it is handed to curl, from a pool
// of handles that earlier transfers left (the connections and the TLS
// sessions live in the multi and share handles): one set up for the same
// kind of POST is used as it stands with the request's own options set
// again, any other is reset with curl_easy_reset() first. So a burst neither
// allocates a handle per request nor holds one for every waiting request. A
// transfer is found from its handle through CURLOPT_PRIVATE, and the
// deadlines are a list kept in order, which a new transfer, due after the
// others nearly always, joins at the end. What a request needs of the
// settings, its origin and its header lines are made by send() on the
// caller's thread, and what that thread made is freed on the completion
// thread: the transport thread, which sets the pace of a burst, spends its
// time on the network.
//
// A request goes again only where the service provably never processed it:
// an HTTP/2 stream the server refused (curl's own resends, and the
// transport's once curl stops after five), or an idempotent GET. A POST that
// went out over HTTP/1 and got no answer is never sent a second time.
#include "platform/curl/ORVCurlHttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "orvane/ORVSettings.h"
#include "util/ORVMutex.h"
#include "util/ORVUrl.h"

#ifndef ORVANE_VERSION
#error "ORVANE_VERSION names the SDK's version for the User-Agent"
#endif

namespace {

constexpr const char kShutDown[] = "the HTTP client was shut down";
constexpr std::chrono::milliseconds kIdleWait{1000};
// More connections than this per host make no sense for one client; the
// bound keeps curl's own arithmetic on the setting safe.
constexpr int64_t kMostHostConnections = 1 << 16;
// How curl ends a request after it resent it five times, each time refused or
// lost before any answer (CONN_MAX_RETRIES in curl), and how many times more
// the transport gives it those five tries.
constexpr const char kCurlGaveUpResending[] = "Connection died, tried ";
constexpr int kMostResends = 20;
// The header fields an answer usually has at most.
constexpr size_t kUsualHeaderFields = 8;
// The most curl handles the transport keeps for later transfers.
constexpr size_t kMostIdleHandles = 64;
constexpr const char kClosedBeforeSending[] =
    "the server closed the kept-alive connection before the request went out, and no other could be opened "
    "in time";
constexpr const char kNotSentAgain[] =
    "the connection closed before any answer, after the request went out; it was not sent again";

using Clock = std::chrono::steady_clock;

// `ms` milliseconds after `from`, for any int64 value without overflow: a
// time past what the clock can hold is its last time point, and a time-out
// below 1 ms is due at `from` itself.
Clock::time_point timeAfter(Clock::time_point from, int64_t ms) {
  using Milliseconds = std::chrono::duration<int64_t, std::milli>;
  if (ms <= 0) return from;
  const int64_t room = std::chrono::duration_cast<Milliseconds>(Clock::time_point::max() - from).count();
  if (ms >= room) return Clock::time_point::max();
  return from + std::chrono::duration_cast<Clock::duration>(Milliseconds(ms));
}

void ensureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ORVHttpResponse transportError(std::string description) {
  ORVHttpResponse response;
  response.error = std::move(description);
  return response;
}

// A caller's code must not stop the transport for every other request.
void complete(ORVHttpCompletion& completion, ORVHttpResponse response) {
  if (!completion) return;
  ORVHttpCompletion callback = std::move(completion);
  completion = nullptr;
  try {
    callback(std::move(response));
  } catch (...) {
  }
}

void runTask(std::function<void()>& task) {
  if (!task) return;
  try {
    task();
  } catch (...) {
  }
}

// One thing for the completion thread to do: a completion with its response,
// or a task. Kept by value in buffers that go back and forth between the
// threads, so handing one over allocates nothing of its own.
struct CompletionItem {
  ORVHttpCompletion callback;
  ORVHttpResponse response;
  std::function<void()> task;
  // What the host's thread made for the request, freed on the completion
  // thread after the completion: freeing memory of another thread's heap on
  // the transport thread would keep it waiting on the allocator's lock.
  ORVHttpRequest request;
  std::shared_ptr<curl_slist> headerLines;

  void run() {
    if (callback) {
      complete(callback, std::move(response));
    } else {
      runTask(task);
    }
  }
};

// Why `request` must not be sent, or "" when it may.
std::string refusalOf(const ORVHttpRequest& request) {
  if (request.url.empty() || request.url.find('\0') != std::string::npos) return "the url is not valid";
  if (request.method.empty() ||
      request.method.find_first_of(std::string(" \t\r\n\0", 5)) != std::string::npos) {
    return "the method is not valid";
  }
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || orv::holdsLineBreakOrNul(name) || orv::holdsLineBreakOrNul(value) ||
        name.find(':') != std::string::npos) {
      return "a header holds CR, LF or NUL, or has no valid name";
    }
  }
  return std::string();
}

std::string trimmed(const char* begin, const char* end) {
  while (begin < end && (*begin == ' ' || *begin == '\t')) ++begin;
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  return std::string(begin, end);
}

// Whether `url` goes through the user's proxy: never for a loopback host,
// which the proxy could not reach as this machine, nor when the host turned
// proxies off.
bool mayUseProxy(const std::optional<ORVUrl>& parsed) {
  if (!ORVSettings::usesSystemProxy()) return false;
  return parsed && !parsed->host.empty() && !orv::isLoopbackHost(parsed->host);
}

// The proxy of a transfer. curl reads the standard variables itself
// (https_proxy, HTTPS_PROXY, http_proxy, all_proxy, no_proxy) when no proxy is
// set; an empty one means none.
void applyProxy(CURL* easy, bool proxied, const std::optional<std::string>& bundle) {
  if (!proxied) {
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    return;
  }
  // A CONNECT tunnel for every request, so the proxy sees the peer's name and
  // port and, for https, ciphertext alone; the request's own headers (the
  // token) never go into the CONNECT, and its answer stays out of ours.
  curl_easy_setopt(easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An https proxy is verified as the service is.
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
  if (bundle) {
    curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO, bundle->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));
  }
}

struct Transfer;
struct OriginQueue;

// A socket curl opened for a connection, with its two ends once it is
// connected (they never change after that).
struct OpenSocket {
  curl_socket_t fd = CURL_SOCKET_BAD;
  bool connected = false;
  int localPort = -1;
  int peerPort = -1;
  std::string localIp;
};

// What a handle's options hold beyond the request's own text: a later POST of
// the same kind reuses them as they stand, and sets only the request's own.
struct HandleKind {
  bool post = false;  // a POST; a handle of any other method is reset for the next
  bool https = false;
  bool proxied = false;
  long connectTimeoutMs = 0;
  std::optional<std::string> caBundle;
  std::string userAgent;
  bool operator==(const HandleKind& other) const {
    return post == other.post && https == other.https && proxied == other.proxied &&
           connectTimeoutMs == other.connectTimeoutMs && caBundle == other.caBundle && userAgent == other.userAgent;
  }
};

// A handle out of curl, for a later transfer: set up for `kind` when
// `configured`, else reset to curl's defaults.
struct IdleHandle {
  CURL* easy = nullptr;
  bool configured = false;
  HandleKind kind;
};

// One queued item: a request to start, with when it was sent and when its
// time-out ends, or a task to run. What the request needs of the settings
// and its address is read and checked by send(), on the caller's thread, so
// that the transport thread spends its time on the network.
struct Job {
  std::optional<ORVHttpRequest> request;
  ORVHttpCompletion completion;
  Clock::time_point sentAt;
  Clock::time_point deadline;
  std::string refusal;  // why it must not be sent, or ""
  size_t maxBodyBytes = 0;
  int64_t hostConnections = 0;
  HandleKind kind;
  std::string origin;
  std::shared_ptr<curl_slist> headers;
  std::function<void()> task;
};

// The header lines of `request` as curl takes them, or null without memory.
std::shared_ptr<curl_slist> headerLinesOf(const ORVHttpRequest& request) {
  curl_slist* lines = nullptr;
  std::string line;
  bool complete = true;
  for (const auto& [name, value] : request.headers) {
    // "Name:" would remove a header of curl's own; "Name;" sends an empty one.
    line.assign(name);
    if (value.empty()) {
      line += ';';
    } else {
      line.append(": ").append(value);
    }
    curl_slist* grown = curl_slist_append(lines, line.c_str());
    if (!grown) {
      complete = false;
      break;
    }
    lines = grown;
  }
  // No "Expect: 100-continue" round trip before a body.
  curl_slist* grown = complete ? curl_slist_append(lines, "Expect:") : nullptr;
  if (!grown) {
    curl_slist_free_all(lines);
    return nullptr;
  }
  try {
    return std::shared_ptr<curl_slist>(grown, &curl_slist_free_all);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the deleter has freed the lines already
  }
}

// One request in flight, with everything curl points into while it runs.
struct Transfer {
  ~Transfer() {
    if (easy) {
      // Out of the multi by now: its handle serves a later transfer.
      if (idleHandles && idleHandles->size() < kMostIdleHandles) {
        IdleHandle idle;
        idle.easy = easy;
        idle.configured = kind.post && !handleChanged;
        if (idle.configured) {
          idle.kind = std::move(kind);
        } else {
          curl_easy_reset(easy);
        }
        idleHandles->push_back(std::move(idle));
      } else {
        curl_easy_cleanup(easy);
      }
    }
  }

  CURL* easy = nullptr;                            // from when it is handed to curl
  std::vector<IdleHandle>* idleHandles = nullptr;  // the transport's, where `easy` goes back
  HandleKind kind;                                 // what its handle is set up for
  // An option beyond those of its kind was changed on the handle (to refuse
  // or force a connection), so the handle is reset before it serves again.
  bool handleChanged = false;
  std::shared_ptr<curl_slist> headerList;  // made by send(); it goes with the completion
  ORVHttpRequest request;
  ORVHttpCompletion completion;
  const std::string noBody;
  ORVHttpHeaders responseHeaders;
  std::string responseBody;
  size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  Clock::time_point sentAt;
  Clock::time_point deadline;
  // Where it sits in the transport's transfers and in its deadlines.
  std::list<std::unique_ptr<Transfer>>::iterator inFlightAt;
  std::list<Transfer*>::iterator deadlineAt;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // The settings read when it started (caBundle, read once, for the peer and
  // a proxy alike) are in `kind`, applied when it is handed to curl.
  // The origin whose connections carry it (`queue`, while it is in flight),
  // and whether curl holds it yet or it waits at `waitingAt` in that queue.
  std::string origin;
  OriginQueue* queue = nullptr;
  bool handedToCurl = false;
  bool waiting = false;
  std::list<Transfer*>::iterator waitingAt;
  int resends = 0;  // rounds of curl's own resending given again
  // What onSending() knows of the tries: whether the request went out once
  // already, over which protocol the last time, and whether it was stopped
  // from going again.
  bool idempotent = false;  // GET or HEAD: the same again changes nothing
  bool sent = false;
  bool lastSentOverHttp2 = false;
  bool stoppedResend = false;
  // Stopped before it went out, on a kept-alive connection the server had
  // already closed; it goes again once, on a new connection.
  bool foundConnectionClosed = false;
  bool onNewConnection = false;
  std::vector<OpenSocket>* sockets = nullptr;  // the transport's, to find the connection's socket
};

// The transfers of one origin: how many curl holds, and those waiting their turn.
struct OriginQueue {
  size_t handedToCurl = 0;
  std::list<Transfer*> waiting;
};

// The description of a request that reached its deadline before curl ended
// it (`easy` null: before it was handed to curl).
std::string lateTransferError(CURL* easy, Clock::time_point sentAt) {
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sentAt).count();
  // Nothing went out before curl's pre-transfer time is set.
  curl_off_t pretransfer = 0;
  if (easy) curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
  std::string text = "Operation timed out after " + std::to_string(waited) + " milliseconds";
  if (pretransfer == 0) text += " before the request could be sent";
  return text;
}

size_t onHeader(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  size_t length = size * count;
  const char* end = data + length;
  if (length >= 5 && std::strncmp(data, "HTTP/", 5) == 0) {
    // A new status line (after a 1xx answer, say) starts a new header block.
    transfer->responseHeaders.clear();
  } else if (length > 0 && (data[0] == ' ' || data[0] == '\t')) {
    if (!transfer->responseHeaders.empty()) {
      transfer->responseHeaders.back().second += " " + trimmed(data, end);
    }
  } else if (const char* colon = static_cast<const char*>(std::memchr(data, ':', length))) {
    // An answer has a handful of header fields: room for them at once.
    if (transfer->responseHeaders.empty()) transfer->responseHeaders.reserve(kUsualHeaderFields);
    transfer->responseHeaders.emplace_back(trimmed(data, colon), trimmed(colon + 1, end));
  }
  return length;
}

// Whether the TLS connection `easy` is about to use agreed on HTTP/2.
bool overHttp2(CURL* easy) {
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals) {
    return false;  // plain HTTP is HTTP/1 here: HTTP/2 only over TLS
  }
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &protocol, &length);
  return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

// The sockets curl holds open for connections, from when it opens one until
// it closes it. curl lends its TLS layer no socket of its own, so a
// connection's socket is found among them by its two ends.
int onSocketOpened(void* sockets, curl_socket_t socket, curlsocktype purpose) {
  auto& open = *static_cast<std::vector<OpenSocket>*>(sockets);
  auto same = [socket](const OpenSocket& known) { return known.fd == socket; };
  if (purpose == CURLSOCKTYPE_IPCXN && std::find_if(open.begin(), open.end(), same) == open.end()) {
    OpenSocket opened;
    opened.fd = socket;
    open.push_back(std::move(opened));
  }
  return CURL_SOCKOPT_OK;
}

int onSocketClosing(void* sockets, curl_socket_t socket) {
  auto& open = *static_cast<std::vector<OpenSocket>*>(sockets);
  open.erase(std::remove_if(open.begin(), open.end(),
                            [socket](const OpenSocket& known) { return known.fd == socket; }),
             open.end());
  return close(socket);
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

std::string ipOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address.ss_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  if (address.ss_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (!raw || !inet_ntop(address.ss_family, raw, text, sizeof text)) return std::string();
  return text;
}

// The connected socket among `sockets` whose ends are the given ports (and
// local address); CURL_SOCKET_BAD when none is.
curl_socket_t connectionSocket(std::vector<OpenSocket>& sockets, const char* localIp, int localPort,
                               int peerPort) {
  for (OpenSocket& socket : sockets) {
    if (!socket.connected) {
      sockaddr_storage local{};
      sockaddr_storage peer{};
      socklen_t localSize = sizeof local;
      socklen_t peerSize = sizeof peer;
      if (getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
          getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        continue;  // not connected (yet, or any more)
      }
      socket.connected = true;
      socket.localPort = portOf(local);
      socket.peerPort = portOf(peer);
      socket.localIp = ipOf(local);
    }
    if (socket.localPort == localPort && socket.peerPort == peerPort &&
        (!localIp || socket.localIp == localIp)) {
      return socket.fd;
    }
  }
  return CURL_SOCKET_BAD;
}

// Whether the kept-alive HTTP/1 connection over TLS that `easy` is about to
// use again was closed by the server while it sat idle. An idle HTTP/1
// connection receives nothing unless it is closing: the server's close alert
// (or its end) waits unread, and curl takes waiting bytes for a live
// connection. Over plain HTTP curl sees the end itself; over HTTP/2 a server
// may send at any time.
bool reusesClosedTlsConnection(CURL* easy, std::vector<OpenSocket>& sockets, const char* localIp,
                               int localPort, int peerPort) {
  long newConnections = 1;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &newConnections) != CURLE_OK || newConnections != 0) {
    return false;
  }
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals) {
    return false;
  }
  SSL* ssl = static_cast<SSL*>(tls->internals);
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  if (length == 2 && std::memcmp(protocol, "h2", 2) == 0) return false;
  if (SSL_pending(ssl) > 0) return true;
  const curl_socket_t fd = connectionSocket(sockets, localIp, localPort, peerPort);
  if (fd == CURL_SOCKET_BAD) return false;
  char byte = 0;
  const ssize_t peeked = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked >= 0) return true;  // bytes nobody asked for, or the end
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

// Called each time curl is about to send the request, its own resends
// included. curl resends a request whose kept-alive connection closed before
// any answer came; over HTTP/1 the service may have received and processed
// it before closing, so only an idempotent request may go again. Over HTTP/2
// what curl resends is, behind a front that closes connections, the streams
// it refused past its last one, which it never processed.
//
// Before the first sending on a kept-alive TLS connection, a connection the
// server has closed stops the request before anything of it goes out; the
// transport sends it again on a new connection.
int onSending(void* userdata, char*, char* localIp, int peerPort, int localPort) {
  auto* transfer = static_cast<Transfer*>(userdata);
  if (transfer->sent && !transfer->lastSentOverHttp2 && !transfer->idempotent) {
    transfer->stoppedResend = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (!transfer->sent && !transfer->onNewConnection && transfer->sockets &&
      reusesClosedTlsConnection(transfer->easy, *transfer->sockets, localIp, localPort, peerPort)) {
    transfer->foundConnectionClosed = true;
    // curl closes the connection when this transfer ends, so no other takes it.
    curl_easy_setopt(transfer->easy, CURLOPT_FORBID_REUSE, 1L);
    transfer->handleChanged = true;
    return CURL_PREREQFUNC_ABORT;
  }
  transfer->sent = true;
  transfer->lastSentOverHttp2 = overHttp2(transfer->easy);
  return CURL_PREREQFUNC_OK;
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto* transfer = static_cast<Transfer*>(userdata);
  size_t length = size * count;
  if (length > transfer->maxBodyBytes || transfer->responseBody.size() > transfer->maxBodyBytes - length) {
    transfer->bodyTooLarge = true;
    return 0;  // curl ends the transfer with a write error
  }
  transfer->responseBody.append(data, length);
  return length;
}

}  // namespace

// An emptied buffer that a burst grew is let go, so that no more than a
// modest one stays between bursts.
template <typename T>
void keepSmall(std::vector<T>& buffer) {
  constexpr size_t kMostKept = 1024;
  if (buffer.capacity() > kMostKept) std::vector<T>().swap(buffer);
}

struct ORVCurlHttpClient::Transport : std::enable_shared_from_this<Transport> {
  Transport(const std::vector<std::string>& addresses, std::chrono::milliseconds wait)
      : idleWaitMs(static_cast<int>(std::clamp<int64_t>(wait.count(), 1, std::numeric_limits<int>::max()))) {
    for (const std::string& entry : addresses) {
      if (curl_slist* grown = curl_slist_append(fixedAddresses, entry.c_str())) fixedAddresses = grown;
    }
  }
  ~Transport() {
    inFlight.clear();  // ended by shutDown() already, when the thread ran
    for (IdleHandle& idle : idleHandles) curl_easy_cleanup(idle.easy);
    if (multi) curl_multi_cleanup(multi);
    if (tlsSessions) curl_share_cleanup(tlsSessions);
    if (fixedAddresses) curl_slist_free_all(fixedAddresses);
  }

  void enqueue(Job job);
  void stop();
  void run();
  void runCompletions();

 private:
  void wake();
  void start(Job job);
  // Sets the multi's caps for ORVSettings::maxHostConnections() as a request read it.
  void applyConnectionLimits(int64_t hostConnections);
  // Hands `transfer` to curl now when its origin has room, else queues it.
  void admit(Transfer& transfer);
  bool handToCurl(Transfer& transfer);
  // Gives `transfer` a curl handle set up for its request; false when there
  // is no memory for it.
  bool prepareHandle(Transfer& transfer);
  // Hands curl the waiting transfers that the origins now have room for.
  void admitWaiting();
  size_t curlShareOf() const;
  // Takes `transfer` out of inFlight, the deadlines and its origin's count.
  std::unique_ptr<Transfer> take(Transfer& transfer);
  void finishDone();
  // Hands curl again a request that it gave up resending, where that proves
  // the service never processed it; false when it must end as it did.
  bool resendRefused(Transfer& transfer, CURLcode result);
  // Hands curl again, for a new connection, a request stopped before it went
  // out on a connection the server had closed; false when it ends as it did.
  bool sendOnNewConnection(Transfer& transfer, CURLcode result);
  void endLateTransfers();
  // Tells enqueue() which origin is saturated; false when requests came
  // meanwhile, which the thread takes before it waits.
  bool publishSaturation();
  // How long the thread may wait in curl_multi_poll() before a deadline passes.
  int pollTimeoutMs() const;
  void shutDown();
  // Hands `task` (or a completion with its response) to the completion
  // thread; `notify` false when more follow at once.
  void hand(std::function<void()> task, bool notify = true);
  void handItem(CompletionItem item, bool notify);
  void deliver(ORVHttpCompletion& completion, ORVHttpResponse response, bool notify = true);
  // Hands every task of `tasks` over at once, with one wake of the completion
  // thread, and empties it.
  void handAll(std::vector<CompletionItem>& items);

  orv::Mutex mutex;
  orv::CondVar wakeWithoutCurl;  // used only when no multi handle could be made
  // Swapped with `jobsTaken` by the transport thread, so the two buffers go back
  // and forth between the threads and a burst allocates none.
  std::vector<Job> queue ORV_GUARDED_BY(mutex);
  std::vector<Job> jobsTaken;  // the transport thread's
  bool stopping ORV_GUARDED_BY(mutex) = false;
  bool started ORV_GUARDED_BY(mutex) = false;
  bool ended ORV_GUARDED_BY(mutex) = false;  // the transport thread is done
  bool woken ORV_GUARDED_BY(mutex) = false;  // for wakeWithoutCurl
  bool wakePending ORV_GUARDED_BY(mutex) = false;  // woken since it last took the queue
  // The origin whose transfers fill curl's share with more waiting behind
  // them, as the transport thread saw it before its last wait, and the
  // earliest deadline it then kept: a request for that origin due no sooner
  // could not go out before one of those transfers ends, which wakes the
  // thread anyway, so it is queued without a wake.
  std::string saturatedOrigin ORV_GUARDED_BY(mutex);
  Clock::time_point earliestDeadline ORV_GUARDED_BY(mutex);
  std::thread thread;                       // set once, under mutex, when started
  // Made before the thread starts and never replaced; curl_multi_wakeup() is
  // the one call other threads make on it.
  CURLM* multi = nullptr;
  // Names resolved to fixed addresses (CURLOPT_RESOLVE); set before the thread starts.
  curl_slist* fixedAddresses = nullptr;
  // The TLS sessions every transfer may resume, so that a burst's new
  // connections skip the full handshake; curl resumes one only for the same
  // peer and the same TLS settings (CA bundle, verification). Made with the
  // multi handle; only the transport thread's transfers use it.
  CURLSH* tlsSessions = nullptr;

  // The transport thread's own state.
  const int idleWaitMs;  // the longest wait in curl_multi_poll()
  std::list<std::unique_ptr<Transfer>> inFlight;
  std::list<Transfer*> deadlines;                // of every transfer in inFlight, the soonest first
  std::vector<IdleHandle> idleHandles;           // for the next transfers
  std::vector<CompletionItem> readyCompletions;  // what finishDone() hands over
  std::vector<std::pair<std::unique_ptr<Transfer>, ORVHttpResponse>> endedTransfers;  // finishDone()'s, kept
  int64_t appliedHostConnections = 0;                 // the cap the multi handle holds
  std::map<std::string, OriginQueue> origins;         // of the transfers in inFlight
  std::vector<OpenSocket> sockets;                    // opened for connections (onSocketOpened)

  // What the completion thread runs, in the order handed over.
  orv::Mutex completionMutex;
  orv::CondVar completionReady;
  // Swapped with the completion thread's batch, as the jobs are.
  std::vector<CompletionItem> completions ORV_GUARDED_BY(completionMutex);
  bool transportDone ORV_GUARDED_BY(completionMutex) = false;      // the transport hands nothing more over
  bool completionsClosed ORV_GUARDED_BY(completionMutex) = false;  // the completion thread has ended
  std::thread completionThread;  // set once, under mutex, when started
};

void ORVCurlHttpClient::Transport::enqueue(Job job) {
  bool wasEnded = false;
  bool needsWake = false;
  {
    orv::MutexLock lock(&mutex);
    if (!started) {
      ensureCurlGlobalInit();
      if (!multi) multi = curl_multi_init();
      if (!tlsSessions && (tlsSessions = curl_share_init())) {
        curl_share_setopt(tlsSessions, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      }
      try {
        completionThread = std::thread([self = shared_from_this()] { self->runCompletions(); });
        try {
          thread = std::thread([self = shared_from_this()] { self->run(); });
          started = true;
        } catch (const std::system_error&) {
          {
            orv::MutexLock done(&completionMutex);
            transportDone = true;
          }
          completionReady.notifyOne();
          completionThread.detach();  // it ends at once, holding the transport till then
        }
      } catch (const std::system_error&) {
        // No thread to be had: the one place a completion runs on the caller's thread.
      }
    }
    wasEnded = ended;
    if (started && !ended) {
      // Jobs already waiting have woken the thread, which takes them all at once.
      const bool waitsAnyway = job.request && !saturatedOrigin.empty() && job.origin == saturatedOrigin &&
                               job.deadline >= earliestDeadline;
      needsWake = !wakePending && !waitsAnyway;
      if (needsWake) wakePending = true;
      queue.push_back(std::move(job));
      job = Job{};
    }
  }
  if (wasEnded) {
    // Sent from a completion after the client was destroyed: it ends at once.
    if (job.request) {
      deliver(job.completion, transportError(kShutDown));
    } else {
      hand(std::move(job.task));
    }
    return;
  }
  if (job.request) {
    complete(job.completion, transportError("the HTTP transport could not start"));
    return;
  }
  if (job.task) {
    runTask(job.task);
    return;
  }
  if (needsWake) wake();
}

void ORVCurlHttpClient::Transport::wake() {
  if (multi) {
    curl_multi_wakeup(multi);
    return;
  }
  orv::MutexLock lock(&mutex);
  woken = true;
  wakeWithoutCurl.notifyOne();
}

void ORVCurlHttpClient::Transport::stop() {
  bool running;
  {
    orv::MutexLock lock(&mutex);
    stopping = true;
    running = started;
  }
  if (!running) return;
  wake();
  thread.join();  // the transport thread runs no caller code, so this is never it
  if (completionThread.get_id() == std::this_thread::get_id()) {
    // Destroyed from one of its own completions: the thread holds the
    // transport and runs the completions left once this one returns.
    completionThread.detach();
  } else {
    completionThread.join();
  }
}

void ORVCurlHttpClient::Transport::run() {
  for (;;) {
    bool stop;
    {
      orv::MutexLock lock(&mutex);
      jobsTaken.swap(queue);
      wakePending = false;
      stop = stopping;
    }
    for (Job& job : jobsTaken) start(std::move(job));
    jobsTaken.clear();
    keepSmall(jobsTaken);
    if (stop) break;

    if (multi) {
      int running = 0;
      curl_multi_perform(multi, &running);
      finishDone();
      endLateTransfers();
      admitWaiting();
      if (publishSaturation()) curl_multi_poll(multi, nullptr, 0, pollTimeoutMs(), nullptr);
    } else {
      orv::MutexLock lock(&mutex);
      while (!woken) wakeWithoutCurl.wait(mutex);
      woken = false;
    }
  }
  shutDown();
  {
    orv::MutexLock lock(&completionMutex);
    transportDone = true;
  }
  completionReady.notifyOne();
}

void ORVCurlHttpClient::Transport::runCompletions() {
  std::vector<CompletionItem> batch;
  orv::MutexLock lock(&completionMutex);
  for (;;) {
    while (!transportDone && completions.empty()) completionReady.wait(completionMutex);
    if (completions.empty()) {  // the transport has ended and everything ran
      completionsClosed = true;
      break;
    }
    batch.swap(completions);
    lock.unlock();
    for (CompletionItem& item : batch) item.run();
    batch.clear();  // what the tasks held goes before the next wait
    keepSmall(batch);
    lock.lock();
  }
}

void ORVCurlHttpClient::Transport::hand(std::function<void()> task, bool notify) {
  CompletionItem item;
  item.task = std::move(task);
  handItem(std::move(item), notify);
}

void ORVCurlHttpClient::Transport::handItem(CompletionItem item, bool notify) {
  {
    orv::MutexLock lock(&completionMutex);
    if (!completionsClosed) {
      completions.push_back(std::move(item));
      item = CompletionItem{};
    }
  }
  if (item.callback || item.task) {
    item.run();  // the completion thread is gone: here is the one place left
  } else if (notify) {
    completionReady.notifyOne();
  }
}

void ORVCurlHttpClient::Transport::deliver(ORVHttpCompletion& completion, ORVHttpResponse response, bool notify) {
  if (!completion) return;
  CompletionItem item;
  item.callback = std::move(completion);
  completion = nullptr;
  item.response = std::move(response);
  handItem(std::move(item), notify);
}

void ORVCurlHttpClient::Transport::start(Job job) {
  if (!job.request) {
    hand(std::move(job.task));
    return;
  }
  if (!multi) {
    deliver(job.completion, transportError("the HTTP transport could not start"));
    return;
  }
  if (!job.refusal.empty()) {
    deliver(job.completion, transportError(std::move(job.refusal)));
    return;
  }

  // The time-out counts from send(), so a request that waited in the queue
  // has only what is left of it.
  const Clock::time_point deadline = job.deadline;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    deliver(job.completion, transportError(lateTransferError(nullptr, job.sentAt)));
    return;
  }
  applyConnectionLimits(job.hostConnections);

  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(*job.request);
  transfer->completion = std::move(job.completion);
  transfer->sentAt = job.sentAt;
  transfer->deadline = deadline;
  transfer->maxBodyBytes = job.maxBodyBytes;
  transfer->kind = std::move(job.kind);
  transfer->origin = std::move(job.origin);
  transfer->headerList = std::move(job.headers);
  transfer->idleHandles = &idleHandles;
  transfer->sockets = &sockets;

  Transfer& added = *transfer;
  // Nearly always due after every other transfer: found from the end.
  auto later = deadlines.end();
  while (later != deadlines.begin() && (*std::prev(later))->deadline > deadline) --later;
  added.deadlineAt = deadlines.insert(later, &added);
  added.inFlightAt = inFlight.insert(inFlight.end(), std::move(transfer));
  admit(added);
}

bool ORVCurlHttpClient::Transport::prepareHandle(Transfer& transfer) {
  const ORVHttpRequest& request = transfer.request;
  bool configured = false;
  CURL* easy = nullptr;
  if (!idleHandles.empty()) {
    IdleHandle& idle = idleHandles.back();
    easy = idle.easy;
    configured = idle.configured && idle.kind == transfer.kind;
    if (idle.configured && !configured) curl_easy_reset(easy);
    idleHandles.pop_back();
  } else {
    easy = curl_easy_init();
  }
  if (!easy) return false;
  transfer.easy = easy;
  const HandleKind& kind = transfer.kind;

  if (!configured) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    applyProxy(easy, kind.proxied, kind.caBundle);
    if (fixedAddresses) curl_easy_setopt(easy, CURLOPT_RESOLVE, fixedAddresses);
    if (tlsSessions) curl_easy_setopt(easy, CURLOPT_SHARE, tlsSessions);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kind.connectTimeoutMs);
    // Named, so that a firewall in front of the service that refuses an empty agent lets it through.
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kind.userAgent.c_str());
    // HTTP/2 where the service offers it over TLS. A new TLS transfer waits for
    // a handshake under way, to share its connection if the service multiplexes,
    // rather than open one more; over plain HTTP it would wait for a whole answer.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    if (kind.https) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (const auto& bundle = kind.caBundle) {
      // The bundle replaces the system's store rather than adding to it.
      curl_easy_setopt(easy, CURLOPT_CAINFO, bundle->c_str());
      curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
    }
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &onSending);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &onSocketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &sockets);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &onSocketClosing);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &sockets);
  }

  // The request's own.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headerList.get());
  const std::string& method = request.method;
  if (request.body || method == "POST") {
    const std::string& data = request.body ? *request.body : transfer.noBody;
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, data.data());
    if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
  transfer.idempotent = !request.body && (method == "GET" || method == "HEAD");
  return true;
}

size_t ORVCurlHttpClient::Transport::curlShareOf() const {
  // The connections' worth running, and as many again to take over a
  // connection the moment it is free. Over HTTP/2 curl would run up to 100
  // streams on one connection, but each transfer more costs it time on every
  // turn (measured: 80 at once gave a tenth fewer gifts a second than 32),
  // so multiplexed connections get the same share.
  return static_cast<size_t>(2 * appliedHostConnections);
}

void ORVCurlHttpClient::Transport::admit(Transfer& transfer) {
  OriginQueue& origin = origins[transfer.origin];
  transfer.queue = &origin;
  if (origin.waiting.empty() && origin.handedToCurl < curlShareOf()) {
    handToCurl(transfer);
    return;
  }
  transfer.waitingAt = origin.waiting.insert(origin.waiting.end(), &transfer);
  transfer.waiting = true;
}

bool ORVCurlHttpClient::Transport::handToCurl(Transfer& transfer) {
  const char* failure = nullptr;
  if (!prepareHandle(transfer)) {
    failure = "out of memory";
  } else {
    // curl times the transfer from here: what is left of its own time-out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count();
    curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
    if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) failure = "the request could not be started";
  }
  if (failure) {
    std::unique_ptr<Transfer> failed = take(transfer);
    ORVHttpCompletion completion = std::move(failed->completion);
    failed.reset();
    deliver(completion, transportError(failure));
    return false;
  }
  transfer.handedToCurl = true;
  ++transfer.queue->handedToCurl;
  return true;
}

void ORVCurlHttpClient::Transport::admitWaiting() {
  for (auto it = origins.begin(); it != origins.end();) {
    OriginQueue& origin = it->second;
    while (!origin.waiting.empty() && origin.handedToCurl < curlShareOf()) {
      Transfer& transfer = *origin.waiting.front();
      origin.waiting.pop_front();
      transfer.waiting = false;
      handToCurl(transfer);
    }
    if (origin.waiting.empty() && origin.handedToCurl == 0) {
      it = origins.erase(it);
    } else {
      ++it;
    }
  }
}

void ORVCurlHttpClient::Transport::applyConnectionLimits(int64_t hostConnections) {
  const int64_t perHost = std::min(hostConnections, kMostHostConnections);
  if (perHost == appliedHostConnections) return;
  // Both endpoints may be in use at once; the cache keeps every open one for reuse.
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(perHost));
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(2 * perHost));
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, static_cast<long>(2 * perHost));
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  appliedHostConnections = perHost;
}

std::unique_ptr<Transfer> ORVCurlHttpClient::Transport::take(Transfer& taken) {
  std::unique_ptr<Transfer> transfer = std::move(*taken.inFlightAt);
  inFlight.erase(taken.inFlightAt);
  deadlines.erase(taken.deadlineAt);
  // Its origin's queue stays while it holds a transfer handed to curl or waiting.
  if (taken.handedToCurl) {
    --taken.queue->handedToCurl;
  } else if (taken.waiting) {
    taken.queue->waiting.erase(taken.waitingAt);
  }
  return transfer;
}

void ORVCurlHttpClient::Transport::endLateTransfers() {
  const Clock::time_point now = Clock::now();
  std::vector<std::unique_ptr<Transfer>> late;
  // Every deadline is of a transfer in inFlight.
  while (!deadlines.empty() && deadlines.front()->deadline <= now) {
    late.push_back(take(*deadlines.front()));
  }
  for (auto& transfer : late) {
    std::string error = lateTransferError(transfer->easy, transfer->sentAt);
    if (transfer->handedToCurl) curl_multi_remove_handle(multi, transfer->easy);
    ORVHttpCompletion completion = std::move(transfer->completion);
    transfer.reset();
    deliver(completion, transportError(std::move(error)), false);
  }
  if (!late.empty()) completionReady.notifyOne();
}

bool ORVCurlHttpClient::Transport::publishSaturation() {
  const std::string* saturated = nullptr;
  for (const auto& [origin, queued] : origins) {
    if (!queued.waiting.empty()) {
      saturated = &origin;
      break;
    }
  }
  orv::MutexLock lock(&mutex);
  if (!saturated) {
    saturatedOrigin.clear();
  } else if (saturatedOrigin != *saturated) {
    saturatedOrigin = *saturated;
  }
  earliestDeadline = deadlines.empty() ? Clock::time_point::max() : deadlines.front()->deadline;
  return queue.empty() && !stopping;
}

int ORVCurlHttpClient::Transport::pollTimeoutMs() const {
  if (deadlines.empty()) return idleWaitMs;
  auto until =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadlines.front()->deadline - Clock::now());
  // One millisecond past the deadline, so that the wait does not end just before it.
  return static_cast<int>(std::clamp<int64_t>(until.count() + 1, 0, idleWaitMs));
}

void ORVCurlHttpClient::Transport::finishDone() {
  std::vector<std::pair<std::unique_ptr<Transfer>, ORVHttpResponse>>& done = endedTransfers;
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    CURLcode result = message->data.result;
    char* tag = nullptr;
    // Every handle in the multi is of a transfer in inFlight.
    if (curl_easy_getinfo(easy, CURLINFO_PRIVATE, &tag) != CURLE_OK || !tag) continue;
    Transfer& finished = *reinterpret_cast<Transfer*>(tag);
    if (sendOnNewConnection(finished, result) || resendRefused(finished, result)) continue;
    std::unique_ptr<Transfer> transfer = take(finished);

    ORVHttpResponse response;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) {
      response.hasResponse = true;
      response.status = status;
      response.headers = std::move(transfer->responseHeaders);
    }
    if (result == CURLE_OK) {
      if (response.hasResponse) response.body = std::move(transfer->responseBody);
    } else if (transfer->stoppedResend) {
      response.error = kNotSentAgain;
    } else if (transfer->foundConnectionClosed) {
      response.error = kClosedBeforeSending;
    } else if (transfer->bodyTooLarge) {
      response.error = "the response body is larger than " + std::to_string(transfer->maxBodyBytes) + " bytes";
    } else {
      response.error =
          transfer->errorBuffer[0] ? std::string(transfer->errorBuffer) : curl_easy_strerror(result);
    }
    curl_multi_remove_handle(multi, easy);
    done.emplace_back(std::move(transfer), std::move(response));
  }
  if (done.empty()) return;
  std::vector<CompletionItem>& items = readyCompletions;
  for (auto& [transfer, response] : done) {
    if (!transfer->completion) continue;
    CompletionItem& item = items.emplace_back();
    item.callback = std::move(transfer->completion);
    item.response = std::move(response);
    item.request = std::move(transfer->request);
    item.headerLines = std::move(transfer->headerList);
    transfer.reset();
  }
  done.clear();  // the transfers whose completion was gone already
  keepSmall(done);
  handAll(items);
}

void ORVCurlHttpClient::Transport::handAll(std::vector<CompletionItem>& items) {
  if (items.empty()) return;
  bool handed = false;
  {
    orv::MutexLock lock(&completionMutex);
    if (!completionsClosed) {
      if (completions.empty()) {
        completions.swap(items);
      } else {
        for (CompletionItem& item : items) completions.push_back(std::move(item));
      }
      handed = true;
    }
  }
  if (handed) {
    completionReady.notifyOne();
  } else {
    for (CompletionItem& item : items)
      item.run();  // the completion thread is gone: here is the one place left
  }
  items.clear();
  keepSmall(items);
}

bool ORVCurlHttpClient::Transport::sendOnNewConnection(Transfer& transfer, CURLcode result) {
  if (result != CURLE_ABORTED_BY_CALLBACK || !transfer.foundConnectionClosed || transfer.onNewConnection)
    return false;
  auto origin = origins.find(transfer.origin);
  if (origin == origins.end()) return false;
  if (transfer.deadline <= Clock::now()) return false;  // ends as late, with the rest
  curl_multi_remove_handle(multi, transfer.easy);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count();
  curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
  curl_easy_setopt(transfer.easy, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(transfer.easy, CURLOPT_FRESH_CONNECT, 1L);
  transfer.handleChanged = true;
  transfer.onNewConnection = true;
  if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) {
    // It is out of curl now: end it as it ended.
    transfer.handedToCurl = false;
    --origin->second.handedToCurl;
    return false;
  }
  transfer.foundConnectionClosed = false;
  transfer.errorBuffer[0] = '\0';
  return true;
}

bool ORVCurlHttpClient::Transport::resendRefused(Transfer& transfer, CURLcode result) {
  // curl resends a request by itself only when nothing at all came back for
  // it. Over HTTP/2 a server that stops taking streams on a connection (a
  // GOAWAY after its last request, as nginx sends every keepalive_requests)
  // refuses every stream past the last one it took: those it never
  // processed, so they may go again. curl gives up after five refusals, which
  // a burst's streams get when each connection carries only a few of them.
  if (transfer.resends >= kMostResends) return false;
  const bool gaveUp = (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR) &&
                      std::strncmp(transfer.errorBuffer, kCurlGaveUpResending, sizeof kCurlGaveUpResending - 1) == 0;
  // curl ends a request with a bare CURLE_HTTP2 when the connection's session
  // has nothing left to send or await: the stream was refused, or never
  // started after the server's GOAWAY. Every other HTTP/2 failure says why.
  const bool sessionClosed = result == CURLE_HTTP2 && transfer.errorBuffer[0] == '\0';
  if (!gaveUp && !sessionClosed) return false;
  long status = 0;
  curl_off_t received = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (status != 0 || received != 0 || !transfer.responseHeaders.empty()) return false;
  // Only where the last try went over HTTP/2: over HTTP/1 a connection that
  // died with nothing back may have carried the request in full.
  if (!transfer.lastSentOverHttp2) return false;
  auto origin = origins.find(transfer.origin);
  if (origin == origins.end()) return false;
  if (transfer.deadline <= Clock::now()) return false;  // ends as late, with the rest
  curl_multi_remove_handle(multi, transfer.easy);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count();
  curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
  if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) {
    // It is out of curl now: end it as it ended.
    transfer.handedToCurl = false;
    --origin->second.handedToCurl;
    return false;
  }
  transfer.errorBuffer[0] = '\0';
  ++transfer.resends;
  return true;
}

void ORVCurlHttpClient::Transport::shutDown() {
  // Completions may queue more work while this runs; end that too.
  for (;;) {
    while (!inFlight.empty()) {
      std::unique_ptr<Transfer> transfer = take(*inFlight.front());
      if (transfer->handedToCurl) curl_multi_remove_handle(multi, transfer->easy);
      ORVHttpCompletion completion = std::move(transfer->completion);
      transfer.reset();
      deliver(completion, transportError(kShutDown));
    }
    std::vector<Job> jobs;
    {
      orv::MutexLock lock(&mutex);
      jobs.swap(queue);
      ended = jobs.empty();  // from here on enqueue() ends what it is given
    }
    if (jobs.empty()) break;
    for (Job& job : jobs) {
      if (job.request) {
        deliver(job.completion, transportError(kShutDown));
      } else {
        hand(std::move(job.task));
      }
    }
  }
}

ORVCurlHttpClient::ORVCurlHttpClient() : ORVCurlHttpClient(std::vector<std::string>{}) {}

ORVCurlHttpClient::ORVCurlHttpClient(const std::vector<std::string>& fixedAddresses)
    : ORVCurlHttpClient(fixedAddresses, kIdleWait) {}

ORVCurlHttpClient::ORVCurlHttpClient(const std::vector<std::string>& fixedAddresses,
                                     std::chrono::milliseconds idleWait)
    : transport_(std::make_shared<Transport>(fixedAddresses, idleWait)) {
  setUserAgentPlatform("Linux");
}

void ORVCurlHttpClient::setUserAgentPlatform(const std::string& platform) {
  userAgent_ = std::string("OrvaneGameEngineKit/") + ORVANE_VERSION + " (" + platform + ")";
}

ORVCurlHttpClient::~ORVCurlHttpClient() { transport_->stop(); }

void ORVCurlHttpClient::send(ORVHttpRequest request, ORVHttpCompletion completion) {
  Job job;
  job.sentAt = Clock::now();
  job.deadline = timeAfter(job.sentAt, ORVSettings::requestTimeoutMs());
  job.refusal = refusalOf(request);
  if (job.refusal.empty()) {
    job.maxBodyBytes = static_cast<size_t>(ORVSettings::maxResponseBodyBytes());
    job.hostConnections = ORVSettings::maxHostConnections();
    HandleKind& kind = job.kind;
    kind.caBundle = ORVSettings::caBundlePath();
    kind.connectTimeoutMs = static_cast<long>(ORVSettings::connectTimeoutMs());
    const std::optional<std::string> product = ORVSettings::userAgentProduct();
    kind.userAgent = product ? *product + " " + userAgent_ : userAgent_;
    std::optional<ORVUrl> parsed = ORVUrl::parse(request.url);
    kind.proxied = mayUseProxy(parsed);
    kind.post = request.method == "POST";
    kind.https = request.url.compare(0, 8, "https://") == 0;
    std::optional<std::string> origin = parsed ? parsed->origin() : std::nullopt;
    job.origin = origin ? *origin : request.url;
    job.headers = headerLinesOf(request);
    if (!job.headers) job.refusal = "out of memory";
  }
  job.request = std::move(request);
  job.completion = std::move(completion);
  transport_->enqueue(std::move(job));
}

void ORVCurlHttpClient::runOnCompletionThread(std::function<void()> task) {
  Job job;
  job.task = std::move(task);
  transport_->enqueue(std::move(job));
}
