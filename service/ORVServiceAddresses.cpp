// Builds the game service's addresses from the endpoint settings, the engine's
// context and the caller's ids, escaping every value as one path segment.
#include "service/ORVServiceAddresses.h"

#include <curl/curl.h>

#include <climits>
#include <memory>

#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"

namespace orv {

namespace {

std::optional<std::string> projectPath(const OrvaneGameEngine& engine) {
  auto context = engine.gameContext();
  if (!context) return std::nullopt;
  auto appId = context->appId();
  if (!appId) return std::nullopt;
  auto segment = encodePathSegment(*appId);
  if (!segment) return std::nullopt;
  return baseUrl(engine) + "/cn/v1.0/projects/" + *segment + "/game-service/games";
}

std::optional<std::string> roomUserPath(const OrvaneGameEngine& engine,
                                        const std::optional<std::string>& gameId,
                                        const std::optional<std::string>& roomId,
                                        const std::optional<std::string>& userId, const char* operation) {
  if (!gameId || !roomId || !userId) return std::nullopt;
  auto games = projectPath(engine);
  auto game = encodePathSegment(*gameId);
  auto room = encodePathSegment(*roomId);
  auto user = encodePathSegment(*userId);
  if (!games || !game || !room || !user) return std::nullopt;
  return *games + "/" + *game + "/rooms/" + *room + "/users/" + *user + operation;
}

}  // namespace

std::optional<std::string> encodePathSegment(std::string_view value) {
  if (value == ".") return std::string("%2E");
  if (value == "..") return std::string("%2E%2E");
  if (value.empty()) return std::string();
  if (value.size() > static_cast<size_t>(INT_MAX)) return std::nullopt;
  // curl escapes every byte outside the unreserved set, "/", "?", "#" and "%" included.
  std::unique_ptr<char, decltype(&curl_free)> escaped(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  if (!escaped) return std::nullopt;
  return std::string(escaped.get());
}

std::string baseUrl(const OrvaneGameEngine& engine) {
  return engine.devEnv() ? ORVSettings::testEndpoint() : ORVSettings::productionEndpoint();
}

std::optional<std::string> url_gamelist(const OrvaneGameEngine& engine) { return projectPath(engine); }

std::optional<std::string> url_joinGameWithGameId(const OrvaneGameEngine& engine,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId) {
  return roomUserPath(engine, gameId, roomId, userId, "/join");
}

std::optional<std::string> url_sendGiftWithGameId(const OrvaneGameEngine& engine,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId) {
  return roomUserPath(engine, gameId, roomId, userId, "/send/gift");
}

std::optional<std::string> url_sendBarrageWithGameId(const OrvaneGameEngine& engine,
                                                     const std::optional<std::string>& gameId,
                                                     const std::optional<std::string>& roomId,
                                                     const std::optional<std::string>& userId) {
  return roomUserPath(engine, gameId, roomId, userId, "/send/barrage");
}

}  // namespace orv
