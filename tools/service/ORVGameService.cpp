// The reference game service on cpp-httplib: routing by the raw request path,
// the strict checks, the answers, the faults and the records.
#include "tools/service/ORVGameService.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netdb.h>
#include <openssl/rand.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "tools/service/ORVGameCatalog.h"
#include "tools/service/ORVServiceSignature.h"
#include "util/ORVMutex.h"

namespace {

constexpr const char kNotJson[] = "<html><body>not json</body></html>";
constexpr size_t kMaxBodyBytes = 1u << 20;

bool isLoopback(std::string host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Decimal milliseconds, digits only (at most 18, so the value fits).
bool millisecondsIn(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

std::vector<std::string> decodedSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    segments.push_back(httplib::detail::decode_url(path.substr(start, slash - start), false));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

void answerJson(httplib::Response& res, const nlohmann::json& answer, int status = 200) {
  res.status = status;
  res.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void refuse(httplib::Response& res, int64_t code, const std::string& msg) {
  answerJson(res, {{"code", code}, {"msg", msg}});
}

// The operation a path names.
struct Route {
  enum Kind { None, List, Join, Gift, Barrage } kind = None;
  std::string appId, gameId, roomId, userId;
};

Route routeOf(const std::string& path) {
  // "", "cn", "v1.0", "projects", appId, "game-service", "games" [, gameId, "rooms", roomId, "users", userId,
  // ...]
  std::vector<std::string> s = decodedSegments(path);
  Route route;
  if (s.size() < 7 || !s[0].empty() || s[1] != "cn" || s[2] != "v1.0" || s[3] != "projects" ||
      s[5] != "game-service" || s[6] != "games") {
    return route;
  }
  route.appId = s[4];
  if (s.size() == 7) {
    route.kind = Route::List;
    return route;
  }
  if (s.size() < 13 || s[8] != "rooms" || s[10] != "users") return route;
  route.gameId = s[7];
  route.roomId = s[9];
  route.userId = s[11];
  if (s.size() == 13 && s[12] == "join") route.kind = Route::Join;
  if (s.size() == 14 && s[12] == "send" && s[13] == "gift") route.kind = Route::Gift;
  if (s.size() == 14 && s[12] == "send" && s[13] == "barrage") route.kind = Route::Barrage;
  return route;
}

std::string queryEncoded(const std::string& text) { return httplib::detail::encode_query_param(text); }

// cpp-httplib listens with a backlog of 5: a burst of connections beyond that
// waits for SYN retransmits (seconds). Listening again widens it.
constexpr int kListenBacklog = 512;
template <class Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  void widenBacklog() { ::listen(this->svr_sock_, kListenBacklog); }
  // The address the server listens on.
  sockaddr_storage boundAddress() {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    getsockname(this->svr_sock_, reinterpret_cast<sockaddr*>(&address), &size);
    return address;
  }
};
using HttpServer = WideBacklog<httplib::Server>;
using HttpsServer = WideBacklog<httplib::SSLServer>;

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

// Shuts down every connected socket of this process whose local end is
// `address`: the connections the server accepted. cpp-httplib gives no
// handle on them, and a thread serving a kept-alive connection otherwise
// waits out the whole keep-alive time-out before a stop can end.
void shutDownConnectionsTo(const sockaddr_storage& address) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return;
  while (dirent* entry = readdir(fds)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
    struct stat info {};
    if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;  // not connected: the listening socket or another's
    }
    if (sameAddress(local, address)) shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(fds);
}

// Connections accepted and not yet closed, the most at once, and all accepted.
class ConnectionCount {
 public:
  void opened() {
    orv::MutexLock lock(&mutex_);
    peak_ = std::max(peak_, ++open_);
    ++accepted_;
  }
  void closed() {
    orv::MutexLock lock(&mutex_);
    --open_;
  }
  size_t peak() const {
    orv::MutexLock lock(&mutex_);
    return peak_;
  }
  size_t accepted() const {
    orv::MutexLock lock(&mutex_);
    return accepted_;
  }
  size_t open() const {
    orv::MutexLock lock(&mutex_);
    return open_;
  }

 private:
  mutable orv::Mutex mutex_;
  size_t open_ ORV_GUARDED_BY(mutex_) = 0;
  size_t peak_ ORV_GUARDED_BY(mutex_) = 0;
  size_t accepted_ ORV_GUARDED_BY(mutex_) = 0;
};

// cpp-httplib hands each accepted connection to its task queue as one task
// that serves it until it closes; this pool counts them on the way.
class CountingThreadPool : public httplib::TaskQueue {
 public:
  CountingThreadPool(size_t threads, ConnectionCount& count) : pool_(threads), count_(count) {}
  void enqueue(std::function<void()> connection) override {
    count_.opened();
    pool_.enqueue([this, connection = std::move(connection)] {
      connection();
      count_.closed();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  ConnectionCount& count_;
};

// Why `host`:`port` cannot be bound, as the system says it: found by binding a
// socket of our own there, since the server keeps the error to itself.
std::string bindFailureOf(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int failure = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failure != 0) {
    return gai_strerror(failure);
  }
  std::string why = "the reason is not known";
  for (addrinfo* at = found; at; at = at->ai_next) {
    int sock = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (sock < 0) {
      why = std::strerror(errno);
      continue;
    }
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(sock, at->ai_addr, at->ai_addrlen) == 0;
    if (!bound) why = std::strerror(errno);
    ::close(sock);
    if (bound) break;
  }
  freeaddrinfo(found);
  return why;
}

// When the request this thread serves was read: a connection's requests are
// served on one thread, one after another, from routing to the log line.
thread_local std::optional<std::chrono::steady_clock::time_point> requestReadAt;

// What follows "http://" or "https://" in an origin; "" when it is not one
// (a path, a query, a fragment or user information, or another scheme).
std::string authorityOf(const std::string& origin) {
  size_t start = origin.rfind("https://", 0) == 0 ? 8 : origin.rfind("http://", 0) == 0 ? 7 : 0;
  if (start == 0) return std::string();
  std::string authority = origin.substr(start);
  if (!authority.empty() && authority.back() == '/') authority.pop_back();
  if (authority.empty() || authority.find_first_of("/?#@ ") != std::string::npos) return std::string();
  return authority;
}

// The name in a Host header: without its port, and for an IPv6 address with its brackets.
std::string hostNameOf(const std::string& header) {
  if (!header.empty() && header.front() == '[') {
    const size_t close = header.find(']');
    return close == std::string::npos ? header : header.substr(0, close + 1);
  }
  return header.substr(0, header.rfind(':'));
}

// The media type of a served file, by its extension.
const char* mediaTypeOf(const std::string& path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},  {".css", "text/css"},          {".json", "application/json"},
      {".map", "application/json"}, {".txt", "text/plain"},        {".xml", "application/xml"},
      {".svg", "image/svg+xml"},    {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},      {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},     {".wasm", "application/wasm"}, {".mp3", "audio/mpeg"},
      {".ogg", "audio/ogg"},        {".wav", "audio/wav"},         {".mp4", "video/mp4"},
      {".webm", "video/webm"},      {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},         {".otf", "font/otf"},
  };
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    const std::string extension = path.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (strcasecmp(extension.c_str(), suffix) == 0) return type;
    }
  }
  return "application/octet-stream";
}

// Whether `path` is `root` or lies under it (both canonical).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto [rootEnd, pathAt] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return rootEnd == root.end();
}

// The file that "/games/<relative>" names in `gamesDirectory`, or why none is
// served: the HTTP status (400 or 404) and a line that says why. The games
// folder's own entries are the operator's (a game's folder, or the bridge,
// may be a link to elsewhere); inside a game's folder only what resolves
// within that folder is served, so a link a game ships cannot reach out.
struct ServedFile {
  std::filesystem::path path;
  int status = 200;
  std::string why;
};
ServedFile servedFileOf(const std::string& gamesDirectory, std::string relative) {
  namespace fs = std::filesystem;
  ServedFile served;
  auto refuse = [&served](int status, std::string why) {
    served.status = status;
    served.why = std::move(why);
    return served;
  };
  if (relative.find('\0') != std::string::npos) return refuse(400, "the path holds a NUL character");
  if (relative.empty() || relative.back() == '/') relative += "index.html";
  std::vector<std::string> segments;
  for (size_t start = 0;;) {
    const size_t slash = relative.find('/', start);
    std::string segment =
        relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..")
      return refuse(400, "the path is not a plain file path");
    segments.push_back(std::move(segment));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::error_code error;
  const fs::path folder = fs::canonical(gamesDirectory, error);
  if (error) return refuse(404, "the games folder cannot be read");
  fs::path file = fs::canonical(folder / relative, error);
  if (error || !fs::is_regular_file(file, error)) return refuse(404, "no such file");
  if (segments.size() > 1) {
    const fs::path game = fs::canonical(folder / segments.front(), error);
    if (error || !isWithin(file, game)) return refuse(404, "the file lies outside its game's folder");
  }
  served.path = std::move(file);
  return served;
}

// The whole of the file at `path`, or none when it cannot be read.
std::optional<std::string> contentsOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return text;
}

// Records kept in arrival order within a count and a size: the oldest go
// first, and how many went is counted. Each record has a sequence number from
// 0, so a reader that remembers where it was sees what went by meanwhile.
template <class Record>
class BoundedRecords {
 public:
  BoundedRecords(size_t maxCount, size_t maxBytes)
      : maxCount_(std::max<size_t>(1, maxCount)), maxBytes_(maxBytes) {}
  void push(Record record, size_t bytes) {
    records_.push_back(std::move(record));
    sizes_.push_back(bytes);
    bytes_ += bytes;
    while (records_.size() > 1 && (records_.size() > maxCount_ || bytes_ > maxBytes_)) {
      bytes_ -= sizes_.front();
      records_.pop_front();
      sizes_.pop_front();
      ++dropped_;
    }
  }
  uint64_t dropped() const { return dropped_; }
  uint64_t end() const { return dropped_ + records_.size(); }  // the sequence number of the next one
  // The record numbered `sequence`, between dropped() and end().
  const Record& at(uint64_t sequence) const { return records_[static_cast<size_t>(sequence - dropped_)]; }
  std::vector<Record> all() const { return std::vector<Record>(records_.begin(), records_.end()); }

 private:
  size_t maxCount_;
  size_t maxBytes_;
  std::deque<Record> records_;
  std::deque<size_t> sizes_;
  size_t bytes_ = 0;
  uint64_t dropped_ = 0;
};

size_t bytesOf(const ORVReceivedRequest& request) {
  size_t bytes = sizeof request + request.method.size() + request.target.size() + request.path.size() +
                 request.body.size();
  for (const auto& [name, value] : request.headers)
    bytes += name.size() + value.size() + 2 * sizeof(std::string);
  return bytes;
}

size_t bytesOf(const ORVServiceEvent& event) {
  return sizeof event + event.kind.size() + event.appId.size() + event.gameId.size() + event.roomId.size() +
         event.userId.size() + event.uid.size() + event.operationId.size() + event.body.size();
}

// 32 random bytes as hexadecimal, from the system's source.
std::string randomSecret() {
  unsigned char bytes[32] = {};
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    std::random_device device;
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(device());
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}
}  // namespace

std::string ORVReceivedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.c_str(), name.c_str(), key.size()) == 0) return value;
  }
  return std::string();
}

struct ORVGameService::Impl {
  explicit Impl(ORVGameServiceConfig c)
      : config(std::move(c)),
        tokens(config.tokens),
        received(config.maxRecords, config.maxRecordBytes),
        accepted(config.maxRecords, config.maxRecordBytes),
        streamSecret(randomSecret()) {}

  void handle(const httplib::Request& req, httplib::Response& res);
  bool applyFault(const ORVServiceFault& fault, httplib::Response& res);
  // Waits `delay` or until stop(); false when the service is stopping.
  bool waitUnlessStopping(std::chrono::milliseconds delay);
  void serve(const Route& route, const httplib::Request& req, httplib::Response& res);

  const ORVGameServiceConfig config;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  std::atomic<bool> listenerEnded{false};
  int port = 0;
  sockaddr_storage address{};  // where the server listens
  bool started = false;

  mutable orv::Mutex mutex;
  orv::CondVar stopSignal;
  bool stopping ORV_GUARDED_BY(mutex) = false;
  std::set<std::string> tokens ORV_GUARDED_BY(mutex);
  std::map<std::string, ORVServiceFault> faults ORV_GUARDED_BY(mutex);
  BoundedRecords<ORVReceivedRequest> received ORV_GUARDED_BY(mutex);
  BoundedRecords<ORVServiceEvent> accepted ORV_GUARDED_BY(mutex);
  uint64_t refused ORV_GUARDED_BY(mutex) = 0;  // room requests whose token was not accepted
  orv::CondVar eventAdded;            // signalled with mutex when `accepted` grows
  // What a room's event stream key is made from: known to no one outside.
  const std::string streamSecret;
  size_t openStreams ORV_GUARDED_BY(mutex) = 0;

  bool tokenAccepted(const httplib::Request& req) const ORV_EXCLUDES(mutex);
  // The key a room's event stream asks for: only a page that joined the room gets it.
  std::string streamKey(const std::string& appId, const std::string& gameId, const std::string& roomId) const;
  std::string eventsTarget(const std::string& appId, const std::string& gameId,
                           const std::string& roomId) const;
  ConnectionCount connections;

  void streamRoomEvents(const httplib::Request& req, httplib::Response& res);
};

void ORVGameService::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string path = req.target.substr(0, req.target.find('?'));
  const Route route = routeOf(path);
  std::optional<ORVServiceFault> fault;
  {
    orv::MutexLock lock(&mutex);
    if (auto it = faults.find(path); it != faults.end()) fault = it->second;
  }
  // A room request is checked for its token before anything of it is kept,
  // so that a client without one cannot fill the service's memory.
  if (!fault && route.kind != Route::None && !tokenAccepted(req)) {
    {
      orv::MutexLock lock(&mutex);
      ++refused;
    }
    return refuse(res, ORVServiceCodeBadToken, "the token is not accepted");
  }
  ORVReceivedRequest record;
  record.method = req.method;
  record.target = req.target;
  record.path = path;
  record.headers.assign(req.headers.begin(), req.headers.end());
  record.body = req.body;
  {
    const size_t bytes = bytesOf(record);
    orv::MutexLock lock(&mutex);
    received.push(std::move(record), bytes);
  }
  if (fault && applyFault(*fault, res)) return;

  if (route.kind == Route::None) {
    answerJson(res, {{"code", 404}, {"msg", "no such operation"}}, 404);
    return;
  }
  const char* method = route.kind == Route::List ? "GET" : "POST";
  if (req.method != method) {
    answerJson(res, {{"code", 405}, {"msg", std::string("this operation takes ") + method}}, 405);
    return;
  }
  serve(route, req, res);
}

bool ORVGameService::Impl::tokenAccepted(const httplib::Request& req) const {
  orv::MutexLock lock(&mutex);
  return req.has_header("x-orvane-token") && tokens.count(req.get_header_value("x-orvane-token")) > 0;
}

std::string ORVGameService::Impl::streamKey(const std::string& appId, const std::string& gameId,
                                            const std::string& roomId) const {
  // Lengths first, so that no two rooms' texts run together alike.
  std::string text = streamSecret;
  for (const std::string* part : {&appId, &gameId, &roomId})
    text += std::to_string(part->size()) + ":" + *part;
  return orvservice::sha256Hex(text);
}

std::string ORVGameService::Impl::eventsTarget(const std::string& appId, const std::string& gameId,
                                               const std::string& roomId) const {
  return "/events?appId=" + queryEncoded(appId) + "&gameId=" + queryEncoded(gameId) +
         "&roomId=" + queryEncoded(roomId) + "&key=" + streamKey(appId, gameId, roomId);
}

// Answers `res` by the fault, or leaves it to the normal answer (false).
bool ORVGameService::Impl::applyFault(const ORVServiceFault& fault, httplib::Response& res) {
  if (!waitUnlessStopping(fault.delay)) {
    answerJson(res, {{"code", 503}, {"msg", "the service is stopping"}}, 503);
    return true;
  }
  bool answers = fault.closeMidAnswer || fault.emptyBody || fault.notJson || fault.status || fault.body ||
                 !fault.headers.empty();
  if (!answers) return false;

  res.status = fault.status.value_or(200);
  for (const auto& [name, value] : fault.headers) res.set_header(name.c_str(), value);
  if (fault.closeMidAnswer) {
    // Promise more than is sent, then give up: the connection closes part-way.
    res.status = 200;
    static constexpr char kPart[] = "{\"code\":0,\"data\":{\"joinUrl\":";
    res.set_content_provider(sizeof kPart - 1 + 64, "application/json",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) sink.write(kPart, sizeof kPart - 1);
                               return false;
                             });
  } else if (fault.emptyBody) {
    res.set_content("", "application/json");
  } else if (fault.notJson) {
    res.set_content(kNotJson, "text/html");
  } else {
    res.set_content(fault.body.value_or(""), "application/json");
  }
  return true;
}

bool ORVGameService::Impl::waitUnlessStopping(std::chrono::milliseconds delay) {
  if (delay.count() <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + delay;
  orv::MutexLock lock(&mutex);
  while (!stopping) {
    if (!stopSignal.waitUntil(mutex, deadline)) break;
  }
  return !stopping;
}

void ORVGameService::Impl::serve(const Route& route, const httplib::Request& req, httplib::Response& res) {
  // Checked here again for a request a fault let through to its answer.
  if (!tokenAccepted(req)) return refuse(res, ORVServiceCodeBadToken, "the token is not accepted");

  std::map<std::string, std::string> query;
  for (const auto& [name, value] : req.params) {
    if (!query.emplace(name, value).second) {
      return refuse(res, ORVServiceCodeBadParameters, "the parameter " + name + " appears twice");
    }
  }

  int64_t timestamp = 0;
  int64_t expireTime = 0;
  if (!millisecondsIn(query["timestamp"], timestamp) || !millisecondsIn(query["expireTime"], expireTime)) {
    return refuse(res, ORVServiceCodeBadParameters, "timestamp and expireTime must be decimal milliseconds");
  }
  int64_t now = config.nowMs ? config.nowMs() : systemNowMs();
  if (timestamp > now + config.allowedSkewMs) {
    return refuse(res, ORVServiceCodeOutsideTimeWindow, "the timestamp is ahead of the service's clock");
  }
  if (expireTime < now) return refuse(res, ORVServiceCodeOutsideTimeWindow, "the request has expired");
  if (expireTime < timestamp) {
    return refuse(res, ORVServiceCodeOutsideTimeWindow, "the request expires before its timestamp");
  }

  std::map<std::string, std::string> signedSet;
  if (route.kind == Route::List) {
    signedSet = query;
  } else {
    signedSet["timestamp"] = query["timestamp"];
    signedSet["expireTime"] = query["expireTime"];
    if (route.kind == Route::Join) {
      if (auto role = query.find("role"); role != query.end()) signedSet["role"] = role->second;
    } else {
      signedSet["body"] = orvservice::md5Hex(req.body);
    }
    signedSet["gameId"] = route.gameId;
    signedSet["roomId"] = route.roomId;
    signedSet["userId"] = route.userId;
  }
  signedSet["appId"] = route.appId;
  if (!req.has_header("x-orvane-game-signature")) {
    return refuse(res, ORVServiceCodeBadSignature, "the signature is missing");
  }
  if (req.get_header_value("x-orvane-game-signature") != orvservice::expectedSignature(signedSet)) {
    return refuse(res, ORVServiceCodeBadSignature, "the signature does not match the request");
  }

  std::vector<orvservice::CatalogGame> games = orvservice::loadCatalog(config.gamesDirectory);
  if (route.kind == Route::List) {
    auto number = [&](const char* name) -> int64_t {
      auto it = query.find(name);
      return it == query.end() ? 0 : std::strtoll(it->second.c_str(), nullptr, 10);
    };
    std::optional<std::string> language;
    if (auto it = query.find("language"); it != query.end()) language = it->second;
    return answerJson(res,
                      {{"code", 0},
                       {"msg", "ok"},
                       {"data", orvservice::catalogPage(games, number("page"), number("limit"), language)}});
  }

  bool known = std::any_of(games.begin(), games.end(),
                           [&](const orvservice::CatalogGame& game) { return game.gameId == route.gameId; });
  if (!known) return refuse(res, ORVServiceCodeUnknownGame, "the service serves no game " + route.gameId);

  ORVServiceEvent event;
  event.kind = route.kind == Route::Join ? "join" : route.kind == Route::Gift ? "gift" : "barrage";
  event.appId = route.appId;
  event.gameId = route.gameId;
  event.roomId = route.roomId;
  event.userId = route.userId;
  event.uid = req.get_header_value("x-orvane-uid");
  event.operationId = req.get_header_value("x-orvane-operationId");
  event.body = req.body;
  {
    const size_t bytes = bytesOf(event);
    orv::MutexLock lock(&mutex);
    accepted.push(std::move(event), bytes);
  }
  eventAdded.notifyAll();

  if (route.kind != Route::Join) return answerJson(res, {{"code", 0}, {"data", {{"ok", true}}}});

  std::string origin = config.publicUrl;
  if (origin.empty()) {
    std::string scheme = config.certificatePath && config.privateKeyPath ? "https" : "http";
    std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
    origin = scheme + "://" + host + ":" + std::to_string(port);
  } else if (origin.back() == '/') {
    origin.pop_back();
  }
  std::string joinUrl = origin + "/games/" + queryEncoded(route.gameId) +
                        "/index.html?appId=" + queryEncoded(route.appId) +
                        "&roomId=" + queryEncoded(route.roomId) + "&userId=" + queryEncoded(route.userId);
  for (const char* name : {"role", "language"}) {
    if (auto it = query.find(name); it != query.end())
      joinUrl += std::string("&") + name + "=" + queryEncoded(it->second);
  }
  // Where the page hears the gifts and barrage comments of its room.
  joinUrl += "&events=" + queryEncoded(eventsTarget(route.appId, route.gameId, route.roomId));
  answerJson(res, {{"code", 0}, {"msg", "ok"}, {"data", {{"joinUrl", joinUrl}}}});
}

// A server-sent event stream of the gifts and barrage comments accepted for one
// room from now on: "event: gift" or "event: barrage", and as data the body the
// host sent (a JSON object) with "from" set to the sender's user id. Only with
// the room's key (its join hands it to the page), and only so many at once that
// pages and answers always find a thread.
void ORVGameService::Impl::streamRoomEvents(const httplib::Request& req, httplib::Response& res) {
  struct Watch {
    std::string appId, gameId, roomId;
    uint64_t next = 0;
  };
  auto watch = std::make_shared<Watch>();
  watch->appId = req.get_param_value("appId");
  watch->gameId = req.get_param_value("gameId");
  watch->roomId = req.get_param_value("roomId");
  if (req.get_param_value("key") != streamKey(watch->appId, watch->gameId, watch->roomId)) {
    res.status = 403;
    res.set_content("the room's event stream needs the key its join gives\n", "text/plain");
    return;
  }
  {
    orv::MutexLock lock(&mutex);
    if (openStreams >= config.maxEventStreams) {
      res.status = 503;
      res.set_header("Retry-After", "5");
      res.set_content("too many event streams are open (" + std::to_string(config.maxEventStreams) + ")\n",
                      "text/plain");
      return;
    }
    ++openStreams;
    watch->next = accepted.end();
  }
  res.set_header("Cache-Control", "no-cache");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, watch](size_t, httplib::DataSink& sink) {
        std::vector<ORVServiceEvent> fresh;
        {
          const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
          orv::MutexLock lock(&mutex);
          while (!stopping && accepted.end() <= watch->next) {
            if (!eventAdded.waitUntil(mutex, deadline)) break;
          }
          if (stopping) return false;
          // Events dropped from the records before this stream saw them are missed.
          for (watch->next = std::max(watch->next, accepted.dropped()); watch->next < accepted.end();
               ++watch->next) {
            const ORVServiceEvent& event = accepted.at(watch->next);
            if (event.kind != "join" && event.appId == watch->appId && event.gameId == watch->gameId &&
                event.roomId == watch->roomId) {
              fresh.push_back(event);
            }
          }
        }
        // A comment line keeps the stream alive and tells a closed connection apart.
        std::string text = fresh.empty() ? ":\n\n" : "";
        for (const ORVServiceEvent& event : fresh) {
          nlohmann::json data = nlohmann::json::parse(event.body, nullptr, false);
          if (!data.is_object()) data = {{"text", event.body}};
          if (!data.contains("from")) data["from"] = event.userId;
          text += "event: " + event.kind +
                  "\ndata: " + data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
        }
        return sink.write(text.data(), text.size());
      },
      [this](bool) {
        orv::MutexLock lock(&mutex);
        --openStreams;
      });
}

ORVGameService::ORVGameService(ORVGameServiceConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

ORVGameService::~ORVGameService() { stop(); }

bool ORVGameService::start(std::string* error) {
  auto fail = [error](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  Impl& impl = *impl_;
  if (impl.started) return fail("the service was started before");
  const ORVGameServiceConfig& config = impl.config;
  if (!config.allowNonLoopback && !isLoopback(config.host)) {
    return fail("the host " + config.host + " is not a loopback address");
  }
  if (!config.publicUrl.empty() && authorityOf(config.publicUrl).empty()) {
    return fail("the public URL " + config.publicUrl + " is not an http or https origin (no path)");
  }
  bool https = config.certificatePath && config.privateKeyPath;
  std::function<void()> widenBacklog;
  if (https) {
    auto server =
        std::make_unique<HttpsServer>(config.certificatePath->c_str(), config.privateKeyPath->c_str());
    widenBacklog = [raw = server.get(), &impl] {
      raw->widenBacklog();
      impl.address = raw->boundAddress();
    };
    impl.server = std::move(server);
  } else {
    auto server = std::make_unique<HttpServer>();
    widenBacklog = [raw = server.get(), &impl] {
      raw->widenBacklog();
      impl.address = raw->boundAddress();
    };
    impl.server = std::move(server);
  }
  if (!impl.server->is_valid()) return fail("the certificate or the private key does not load");

  httplib::Server& server = *impl.server;
  size_t threads = config.threads > 0 ? config.threads : 1;
  server.new_task_queue = [threads, &impl] { return new CountingThreadPool(threads, impl.connections); };
  server.set_keep_alive_timeout(std::max<time_t>(1, config.keepAliveTimeout.count()));
  server.set_keep_alive_max_count(std::max<size_t>(1, config.keepAliveRequests));
  // An answer goes out at once, not after the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(kMaxBodyBytes);
  // A port already in use is refused, not shared: SO_REUSEADDR alone (the
  // server's default adds SO_REUSEPORT, which lets a second service listen too).
  server.set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Only the service's own names are answered, so that a page of another site
  // cannot reach it through a name of its own that resolves to this address
  // (DNS rebinding). A request without a Host header names no other site.
  std::vector<std::string> names = config.hostNames;
  if (!config.publicUrl.empty()) names.push_back(hostNameOf(authorityOf(config.publicUrl)));
  const std::string bracketed =
      config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  names.push_back(bracketed);
  if (isLoopback(config.host)) {
    for (const char* loopback : {"localhost", "127.0.0.1", "[::1]"}) names.emplace_back(loopback);
  }
  // Then, before any route, the answer delay, so that game pages and the
  // bridge script wait as the operations do.
  server.set_pre_routing_handler([names, &impl](const httplib::Request& req, httplib::Response& res) {
    requestReadAt = std::chrono::steady_clock::now();
    if (req.has_header("Host")) {
      const std::string name = hostNameOf(req.get_header_value("Host"));
      const bool own = std::any_of(names.begin(), names.end(), [&](const std::string& each) {
        return strcasecmp(each.c_str(), name.c_str()) == 0;
      });
      if (!own) {
        res.status = 421;
        std::string list;
        for (const std::string& each : names) list += (list.empty() ? "" : ", ") + each;
        res.set_content("the service answers only the host names " + list + "\n", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    if (impl.waitUnlessStopping(impl.config.answerDelay)) return httplib::Server::HandlerResponse::Unhandled;
    answerJson(res, {{"code", 503}, {"msg", "the service is stopping"}}, 503);
    return httplib::Server::HandlerResponse::Handled;
  });
  auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.handle(req, res); };
  // Every service path; [\s\S] also matches an encoded line break.
  const char* pattern = R"(/cn/[\s\S]*)";
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Delete(pattern, handler);
  // A page loaded again (a game developer's reload) asks for its files again:
  // nothing is cached. The bridge stands in when the folder has none of its own.
  if (!config.gamesDirectory.empty() || !config.bridgeScriptPath.empty()) {
    server.Get(R"(/games/([\s\S]*))", [&impl](const httplib::Request& req, httplib::Response& res) {
      const std::string relative = req.matches[1];
      res.set_header("Cache-Control", "no-cache");
      ServedFile served;
      if (impl.config.gamesDirectory.empty()) {
        served.status = 404;
        served.why = "no games folder is served";
      } else {
        served = servedFileOf(impl.config.gamesDirectory, relative);
      }
      const std::string& bridge = impl.config.bridgeScriptPath;
      if (served.status == 404 && !bridge.empty() &&
          (relative == "orvane-bridge.js" || relative == "orvane-bridge.mjs")) {
        // The module of the bridge lies beside its classic script.
        const std::filesystem::path path = relative == "orvane-bridge.js"
                                               ? std::filesystem::path(bridge)
                                               : std::filesystem::path(bridge).parent_path() / relative;
        served = ServedFile{path, 200, "the bridge script " + path.string() + " cannot be read"};
      }
      std::optional<std::string> contents = served.status == 200 ? contentsOf(served.path) : std::nullopt;
      if (!contents) {
        res.status = served.status == 200 ? 404 : served.status;
        res.set_content((served.why.empty() ? "the file cannot be read" : served.why) + "\n", "text/plain");
        return;
      }
      res.set_content(std::move(*contents), mediaTypeOf(served.path.string()));
    });
  }
  // A load balancer's or a supervisor's check that the service answers.
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("ok\n", "text/plain");
  });
  if (config.onRequest) {
    server.set_logger([&impl](const httplib::Request& req, const httplib::Response& res) {
      ORVAnsweredRequest answered;
      answered.at = std::chrono::system_clock::now();
      answered.client = req.remote_addr;
      answered.method = req.method;
      answered.target = req.target;
      answered.status = res.status;
      if (requestReadAt) {
        answered.duration = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - *requestReadAt);
        requestReadAt.reset();
      }
      if (res.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
        nlohmann::json answer = nlohmann::json::parse(res.body, nullptr, false);
        if (answer.is_object() && answer.contains("code") && answer["code"].is_number_integer()) {
          answered.code = answer["code"].get<int64_t>();
        }
      }
      impl.config.onRequest(answered);
    });
  }
  server.Get("/events", [&impl](const httplib::Request& req, httplib::Response& res) {
    impl.streamRoomEvents(req, res);
  });

  int bound = config.port == 0 ? server.bind_to_any_port(config.host)
                               : (server.bind_to_port(config.host, config.port) ? config.port : -1);
  if (bound <= 0) {
    if (config.port == 0)
      return fail("no port can be bound on " + config.host + ": " + bindFailureOf(config.host, 0));
    return fail("the port " + std::to_string(config.port) + " cannot be bound on " + config.host + ": " +
                bindFailureOf(config.host, config.port));
  }
  widenBacklog();
  impl.port = bound;
  impl.started = true;
  impl.listener = std::thread([&impl] {
    impl.server->listen_after_bind();
    impl.listenerEnded = true;
  });
  // stop() only reaches a server that has begun listening.
  while (!server.is_running() && !impl.listenerEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (config.printAddress) {
    std::printf("ORVGameService listening on %s\n", origin().c_str());
    std::fflush(stdout);
  }
  return true;
}

void ORVGameService::stop() {
  Impl& impl = *impl_;
  if (!impl.started) return;
  {
    orv::MutexLock lock(&impl.mutex);
    if (impl.stopping) return;
    impl.stopping = true;
  }
  impl.stopSignal.notifyAll();
  impl.eventAdded.notifyAll();
  impl.server->stop();
  // Accepts no more; now the threads waiting on kept-alive connections end at once.
  shutDownConnectionsTo(impl.address);
  if (impl.listener.joinable()) impl.listener.join();
}

int ORVGameService::port() const { return impl_->port; }

std::string ORVGameService::origin() const {
  const ORVGameServiceConfig& config = impl_->config;
  std::string scheme = config.certificatePath && config.privateKeyPath ? "https" : "http";
  std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
  return scheme + "://" + host + ":" + std::to_string(impl_->port);
}

size_t ORVGameService::peakConnections() const { return impl_->connections.peak(); }

size_t ORVGameService::acceptedConnections() const { return impl_->connections.accepted(); }

size_t ORVGameService::openConnections() const { return impl_->connections.open(); }

void ORVGameService::setTokens(std::set<std::string> tokens) {
  orv::MutexLock lock(&impl_->mutex);
  impl_->tokens = std::move(tokens);
}

void ORVGameService::setFault(const std::string& path, ORVServiceFault fault) {
  orv::MutexLock lock(&impl_->mutex);
  impl_->faults[path] = std::move(fault);
}

void ORVGameService::clearFault(const std::string& path) {
  orv::MutexLock lock(&impl_->mutex);
  impl_->faults.erase(path);
}

void ORVGameService::clearFaults() {
  orv::MutexLock lock(&impl_->mutex);
  impl_->faults.clear();
}

std::vector<ORVReceivedRequest> ORVGameService::receivedRequests() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->received.all();
}

uint64_t ORVGameService::droppedRequests() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->received.dropped();
}

uint64_t ORVGameService::droppedEvents() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->accepted.dropped();
}

uint64_t ORVGameService::refusedRequests() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->refused;
}

std::string ORVGameService::roomEventsTarget(const std::string& appId, const std::string& gameId,
                                             const std::string& roomId) const {
  return impl_->eventsTarget(appId, gameId, roomId);
}

std::vector<ORVServiceEvent> ORVGameService::events() const {
  orv::MutexLock lock(&impl_->mutex);
  return impl_->accepted.all();
}

std::vector<ORVServiceEvent> ORVGameService::eventsForRoom(const std::string& roomId) const {
  orv::MutexLock lock(&impl_->mutex);
  std::vector<ORVServiceEvent> found;
  for (const ORVServiceEvent& event : impl_->accepted.all()) {
    if (event.roomId == roomId) found.push_back(event);
  }
  return found;
}
