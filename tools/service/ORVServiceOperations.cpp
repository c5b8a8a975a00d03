// The reference game service's operations (join, gift, barrage, game list):
// the token checked before anything of a room request is kept, the record of
// what was received, then the checks of a strict service in turn (the
// parameters, the time window, the signature, the game) and the answer.
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tools/service/ORVGameCatalog.h"
#include "tools/service/ORVGameServiceImpl.h"
#include "tools/service/ORVServiceAnswer.h"
#include "tools/service/ORVServiceSignature.h"

using orvservice::answerJson;
using orvservice::bytesOf;
using orvservice::queryEncoded;
using orvservice::refuse;
using orvservice::routeOf;

namespace {

// Takes a request through checks in a fixed order, where the first to fail gives the answer.
// handle() finds the route and any fault set for the path, checks the token, records the request
// and hands a known operation to serve(). serve() checks parameters, time window, signature and
// game, then answers the game list, or stores an event and wakes its waiters; a join also gets its
// page's URL. Faults, tokens, records and events share one mutex, which is released before an
// answer is made. The system clock read here serves when the configuration brings none.
int64_t systemNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Decimal milliseconds, digits only (at most 18, so the value fits).
bool millisecondsIn(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    // Signs, spaces and points fail too. `value` then keeps the digits read so far: "12x" leaves
    // 12, so it counts only when the answer is true.
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

void ORVGameService::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  // Taken from the raw target, because an encoded slash in an id must still be encoded when the
  // path is split. Without a "?" find() gives npos and substr() takes the whole target.
  const std::string path = req.target.substr(0, req.target.find('?'));
  const Route route = routeOf(path);
  std::optional<ORVServiceFault> fault;
  {
    orv::MutexLock lock(&mutex);
    // Copied, so that it can be used after the lock is gone even if the table changes meanwhile.
    // The key is the path as sent, before decoding.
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
    // Measured before the push, since the move may leave the record empty, and outside the lock to
    // keep that short.
    const size_t bytes = bytesOf(record);
    orv::MutexLock lock(&mutex);
    received.push(std::move(record), bytes);
  }
  // Comes after the record, so a request answered by a fault is still found among those received.
  // When applyFault() answers false, the request goes on as usual.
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
  // Takes the mutex itself. It is not recursive, so a caller must not hold it.
  orv::MutexLock lock(&mutex);
  return req.has_header("x-orvane-token") && tokens.count(req.get_header_value("x-orvane-token")) > 0;
}

void ORVGameService::Impl::serve(const Route& route, const httplib::Request& req, httplib::Response& res) {
  // Checked here again for a request a fault let through to its answer.
  if (!tokenAccepted(req)) return refuse(res, ORVServiceCodeBadToken, "the token is not accepted");

  std::map<std::string, std::string> query;
  for (const auto& [name, value] : req.params) {
    // cpp-httplib keeps repeated names, but the signature covers one value for each name, so a
    // repeated one is refused rather than one of its values chosen.
    if (!query.emplace(name, value).second) {
      return refuse(res, ORVServiceCodeBadParameters, "the parameter " + name + " appears twice");
    }
  }

  int64_t timestamp = 0;
  int64_t expireTime = 0;
  // query[] adds a missing name with an empty value, which millisecondsIn() refuses, so a missing
  // time and a malformed one get the same answer.
  if (!millisecondsIn(query["timestamp"], timestamp) || !millisecondsIn(query["expireTime"], expireTime)) {
    return refuse(res, ORVServiceCodeBadParameters, "timestamp and expireTime must be decimal milliseconds");
  }
  int64_t now = config.nowMs ? config.nowMs() : systemNowMs();
  // With a clock at 1000000 and a skew of 5000, a timestamp of 1005000 passes and 1005001 is
  // refused.
  if (timestamp > now + config.allowedSkewMs) {
    return refuse(res, ORVServiceCodeOutsideTimeWindow, "the timestamp is ahead of the service's clock");
  }
  // No skew is allowed on this side; a request expiring at exactly `now` still passes.
  if (expireTime < now) return refuse(res, ORVServiceCodeOutsideTimeWindow, "the request has expired");
  // Only a timestamp ahead of the clock but within the skew can get here and fail: now 1000,
  // timestamp 1500, expireTime 1200.
  if (expireTime < timestamp) {
    return refuse(res, ORVServiceCodeOutsideTimeWindow, "the request expires before its timestamp");
  }

  std::map<std::string, std::string> signedSet;
  if (route.kind == Route::List) {
    // A list request signs its whole query, so adding or changing a parameter changes the
    // signature it needs.
    signedSet = query;
  } else {
    signedSet["timestamp"] = query["timestamp"];
    signedSet["expireTime"] = query["expireTime"];
    if (route.kind == Route::Join) {
      if (auto role = query.find("role"); role != query.end()) signedSet["role"] = role->second;
    } else {
      // A gift or barrage comment ties its body to the signature through this digest; a join's
      // body does not enter.
      signedSet["body"] = orvservice::md5Hex(req.body);
    }
    // The ids enter as decoded from the path: "a%2Fb" is signed as "a/b".
    signedSet["gameId"] = route.gameId;
    signedSet["roomId"] = route.roomId;
    signedSet["userId"] = route.userId;
  }
  // Set last, so that for a list the path's appId replaces one given in the query.
  signedSet["appId"] = route.appId;
  if (!req.has_header("x-orvane-game-signature")) {
    return refuse(res, ORVServiceCodeBadSignature, "the signature is missing");
  }
  // Compared as exact text against lower-case hexadecimal, so the same digest in capitals is
  // refused.
  if (req.get_header_value("x-orvane-game-signature") != orvservice::expectedSignature(signedSet)) {
    return refuse(res, ORVServiceCodeBadSignature, "the signature does not match the request");
  }

  std::vector<orvservice::CatalogGame> games = orvservice::loadCatalog(config.gamesDirectory);
  if (route.kind == Route::List) {
    // A missing parameter or one without leading digits gives 0, and "12x" gives 12; the value
    // goes to catalogPage() as it is.
    auto number = [&](const char* name) -> int64_t {
      auto it = query.find(name);
      return it == query.end() ? 0 : std::strtoll(it->second.c_str(), nullptr, 10);
    };
    // Kept optional, so that no language and an empty one stay distinct.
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
  // A missing header leaves its field empty and does not refuse the request.
  event.uid = req.get_header_value("x-orvane-uid");
  event.operationId = req.get_header_value("x-orvane-operationId");
  event.body = req.body;
  {
    const size_t bytes = bytesOf(event);
    orv::MutexLock lock(&mutex);
    accepted.push(std::move(event), bytes);
  }
  // Called once the event is stored and the mutex released, so a woken thread finds the event and
  // can take the mutex at once.
  eventAdded.notifyAll();

  if (route.kind != Route::Join) return answerJson(res, {{"code", 0}, {"data", {{"ok", true}}}});

  std::string origin = config.publicUrl;
  if (origin.empty()) {
    std::string scheme = config.certificatePath && config.privateKeyPath ? "https" : "http";
    std::string host = config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
    origin = scheme + "://" + host + ":" + std::to_string(port);
  } else if (origin.back() == '/') {
    // The path added next starts with a slash of its own.
    origin.pop_back();
  }
  std::string joinUrl = origin + "/games/" + queryEncoded(route.gameId) +
                        "/index.html?appId=" + queryEncoded(route.appId) +
                        "&roomId=" + queryEncoded(route.roomId) + "&userId=" + queryEncoded(route.userId);
  // Passed on only when the query has them; one that is present but empty gives "&role=".
  for (const char* name : {"role", "language"}) {
    if (auto it = query.find(name); it != query.end())
      joinUrl += std::string("&") + name + "=" + queryEncoded(it->second);
  }
  // Where the page hears the gifts and barrage comments of its room.
  joinUrl += "&events=" + queryEncoded(eventsTarget(route.appId, route.gameId, route.roomId));
  answerJson(res, {{"code", 0}, {"msg", "ok"}, {"data", {{"joinUrl", joinUrl}}}});
}
