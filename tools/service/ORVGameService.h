// ORVGameService: the reference game service. It speaks the service interface
// of the game-service client (join, send gift, send barrage, game list) over
// HTTP or HTTPS on loopback, checks every request as a strict service would,
// serves the game pages its joins point at, and lets a test switch faults on
// per path. Tests, the demo and game developers run it.
//
// Every operation answers HTTP 200 with {"code":0,"data":...}, or with a
// non-zero "code" and a "msg" that says which check failed:
//   the token    "x-orvane-token" is one of the configured tokens
//   the window   "timestamp" and "expireTime" are decimal milliseconds, the
//                timestamp not ahead of the service's clock by more than the
//                allowed skew, the expiry not yet passed
//   the signature "x-orvane-game-signature" is the SHA-256 of the signed set,
//                recomputed from the path ids, the query and (for the two
//                sends) the MD5 of the body received
//   the game     a join or send names a game that the service serves
// Files under "/games/" are served only from inside their game's folder (see
// ORVGameServiceConfig::gamesDirectory); a port in use is refused, not shared.
// Every public operation may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Service codes of refused requests.
inline constexpr int64_t ORVServiceCodeBadParameters = 10001;
inline constexpr int64_t ORVServiceCodeOutsideTimeWindow = 10002;
inline constexpr int64_t ORVServiceCodeBadToken = 10003;
inline constexpr int64_t ORVServiceCodeBadSignature = 10004;
inline constexpr int64_t ORVServiceCodeUnknownGame = 10005;

// One answered request, for a request log.
struct ORVAnsweredRequest {
  std::chrono::system_clock::time_point at;  // when its answer was made
  std::string client;                        // the peer's address
  std::string method;
  std::string target;                     // path and query, as sent
  int status = 0;                         // the HTTP status
  std::optional<int64_t> code;            // the "code" of an operation's JSON answer
  std::chrono::microseconds duration{0};  // from the request read to its answer made
};

struct ORVGameServiceConfig {
  // The address to listen on; only a loopback address unless allowNonLoopback.
  std::string host = "127.0.0.1";
  bool allowNonLoopback = false;
  // Names a request's Host header may give besides the address (a reverse
  // proxy's name for the service, a name a client resolves to the address). The
  // address, and for a loopback one localhost, 127.0.0.1 and [::1], are always
  // answered; a request naming any other host is answered 421.
  std::vector<std::string> hostNames;
  // 0: a free port of the system's choosing.
  int port = 0;
  // Both given: HTTPS with this certificate chain and private key (PEM files).
  std::optional<std::string> certificatePath;
  std::optional<std::string> privateKeyPath;
  // The folder of game pages ("<gameId>/index.html", see ORVGameCatalog.h),
  // served under "/games/". Its own entries may be links to elsewhere (the
  // operator's); inside a game's folder only what resolves within that folder
  // is served (a link out answers 404), and a path with a NUL or a "." or ".."
  // segment answers 400.
  std::string gamesDirectory;
  // The tokens accepted; with none, every request is refused.
  std::set<std::string> tokens;
  // How far a request's timestamp may be ahead of the service's clock.
  int64_t allowedSkewMs = 5000;
  // The service's clock in milliseconds since 1970; the system clock when empty.
  std::function<int64_t()> nowMs;
  // Connections served at once; a connection beyond them waits for a thread.
  // Keep it above the connections a client opens (the engine's default cap is
  // ORVSettings::kDefaultMaxHostConnections) and above a reverse proxy's pool
  // of idle upstream connections (nginx's keepalive, per worker), or idle
  // kept-alive connections hold threads that the others wait for.
  size_t threads = 256;
  // How long a connection may stay open waiting for its next request (the
  // first request of a new connection included), and how many requests it
  // carries before the service closes it.
  std::chrono::seconds keepAliveTimeout{5};
  size_t keepAliveRequests = 1000;
  // Room event streams open at once (each holds a thread while open); one
  // more is answered 503, so that pages and answers always find a thread.
  size_t maxEventStreams = 32;
  // The records of received requests and of accepted events each keep at most
  // this many, and this many bytes; the oldest go first, counted (see
  // droppedRequests() and droppedEvents()).
  size_t maxRecords = 100000;
  size_t maxRecordBytes = size_t{128} << 20;
  // Print "ORVGameService listening on <origin>" on standard output at start.
  bool printAddress = true;
  // The page-side bridge script answered at "/games/orvane-bridge.js" when the
  // games folder holds none of its own (the folder's own file wins), and the
  // module "orvane-bridge.mjs" beside it at "/games/orvane-bridge.mjs". Empty:
  // none; a path that cannot be read answers 404 saying so.
  std::string bridgeScriptPath;
  // The origin pages reach the service at ("https://games.example.com", no
  // path), when that is not the listening address: behind a reverse proxy. A
  // join's page address names it, and its host name is answered too.
  std::string publicUrl;
  // Told every answered request (see ORVAnsweredRequest). On the service's threads.
  std::function<void(const ORVAnsweredRequest&)> onRequest;
  // Every answer (operations, game pages, the bridge script) waits this long
  // before it goes out, as a service far from the client would; stop() ends
  // the waits at once. Zero: no wait.
  std::chrono::milliseconds answerDelay{0};
};

// What a test switches on for one path (the request target before "?", as
// sent: still percent-encoded). The fault takes the place of the answer:
// after `delay`, a connection closed part-way through a status-200 answer
// (closeMidAnswer), or else `status` (200 when not given) with `headers` and a
// body: none at all for emptyBody, a text that is not JSON for notJson, else
// `body` ("" when not given). A fault with only a delay delays the normal answer.
struct ORVServiceFault {
  std::optional<int> status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds delay{0};
  bool emptyBody = false;
  bool notJson = false;
  bool closeMidAnswer = false;
};

// A request as the service received it.
struct ORVReceivedRequest {
  std::string method;
  std::string target;                                        // path and query, as sent
  std::string path;                                          // the target before "?"
  std::vector<std::pair<std::string, std::string>> headers;  // ordered by name, case ignored
  std::string body;
  std::string header(const std::string& name) const;  // first value, or ""
};

// A join, gift or barrage the service accepted.
struct ORVServiceEvent {
  std::string kind;  // "join", "gift" or "barrage"
  std::string appId, gameId, roomId, userId;
  std::string uid;          // "x-orvane-uid"
  std::string operationId;  // "x-orvane-operationId"
  std::string body;         // the body received (the gift or comment)
};

class ORVGameService {
 public:
  explicit ORVGameService(ORVGameServiceConfig config);
  // Stops the service.
  ~ORVGameService();
  ORVGameService(const ORVGameService&) = delete;
  ORVGameService& operator=(const ORVGameService&) = delete;

  // Binds and serves on threads of its own. Answers false, with the reason in
  // `error`, when the host is not allowed, the certificate or key does not
  // load, or the port cannot be bound. Once only; start() and stop() are made
  // from one thread.
  bool start(std::string* error = nullptr);
  // Stops serving: delayed answers end at once, then every thread ends.
  void stop();

  // The port bound (0 before start), and "http://127.0.0.1:<port>" or
  // "https://..." for the client's endpoint setting.
  int port() const;
  std::string origin() const;

  void setTokens(std::set<std::string> tokens);
  void setFault(const std::string& path, ORVServiceFault fault);
  void clearFault(const std::string& path);
  void clearFaults();

  // The most connections open at once, and all connections accepted, since start.
  size_t peakConnections() const;
  size_t acceptedConnections() const;
  // The connections open now: accepted and not yet closed by either end.
  size_t openConnections() const;

  // What was received, and the accepted events, in order of arrival: every
  // request that a fault applies to or whose token (on a room route) was
  // accepted, and every request to another path, within the records' bounds.
  // A room request with a token not accepted is refused before anything of it
  // is kept: it is only counted.
  std::vector<ORVReceivedRequest> receivedRequests() const;
  std::vector<ORVServiceEvent> events() const;
  std::vector<ORVServiceEvent> eventsForRoom(const std::string& roomId) const;
  // What went from the records for their bounds, and the refused room requests.
  uint64_t droppedRequests() const;
  uint64_t droppedEvents() const;
  uint64_t refusedRequests() const;

  // The path and query of a room's event stream, with the key a join hands
  // the page ("/events?appId=..&gameId=..&roomId=..&key=.."); without the
  // key a stream is refused (403).
  std::string roomEventsTarget(const std::string& appId, const std::string& gameId,
                               const std::string& roomId) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
