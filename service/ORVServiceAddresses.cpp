// Builds the game service's addresses from the caller's endpoint and project
// and the operation's path, escaping every value as one path segment.
#include "service/ORVServiceAddresses.h"

#include "util/ORVUrl.h"

namespace orv {

namespace {

// The three room operations meet in one helper, which insists on all three ids, lays out the path
// and passes it to serviceAddress, while the game list calls serviceAddress with an empty path.
// Segments travel as plain text until serviceAddress escapes them. Encoding an id any earlier
// would encode it twice.
std::optional<std::string> roomOperation(const ORVCallerSnapshot& caller,
                                         const std::optional<std::string>& gameId,
                                         const std::optional<std::string>& roomId,
                                         const std::optional<std::string>& userId,
                                         std::vector<std::string> operation) {
  // Absent and empty differ here: an empty id passes and leaves "/rooms//users/" in the address.
  // The check must come before the dereferences below.
  if (!gameId || !roomId || !userId) return std::nullopt;
  return serviceAddress(caller, roomUserPath(*gameId, *roomId, *userId, std::move(operation)));
}

}  // namespace

std::optional<std::string> serviceAddress(const ORVCallerSnapshot& caller,
                                          const std::vector<std::string>& path) {
  if (!caller.appId) return std::nullopt;
  std::string address = caller.endpoint + "/cn/v1.0/projects/" + percentEncodePathSegment(*caller.appId) +
                        "/game-service/games";
  // The slash goes before each segment, so an empty path adds nothing and the game list's address
  // has no trailing slash.
  for (const std::string& segment : path) {
    address += '/';
    address += percentEncodePathSegment(segment);
  }
  return address;
}

std::vector<std::string> roomUserPath(const std::string& gameId, const std::string& roomId,
                                      const std::string& userId, std::vector<std::string> operation) {
  // Holds raw ids. With {"send", "gift"} the result has seven segments, the ids at positions 0, 2
  // and 4.
  std::vector<std::string> path = {gameId, "rooms", roomId, "users", userId};
  path.insert(path.end(), operation.begin(), operation.end());
  return path;
}

std::optional<std::string> url_gamelist(const ORVCallerSnapshot& caller) {
  return serviceAddress(caller, {});
}

std::optional<std::string> url_joinGameWithGameId(const ORVCallerSnapshot& caller,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId) {
  return roomOperation(caller, gameId, roomId, userId, {"join"});
}

std::optional<std::string> url_sendGiftWithGameId(const ORVCallerSnapshot& caller,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId) {
  // Two segments, because the slash of a single "send/gift" would be escaped.
  return roomOperation(caller, gameId, roomId, userId, {"send", "gift"});
}

std::optional<std::string> url_sendBarrageWithGameId(const ORVCallerSnapshot& caller,
                                                     const std::optional<std::string>& gameId,
                                                     const std::optional<std::string>& roomId,
                                                     const std::optional<std::string>& userId) {
  return roomOperation(caller, gameId, roomId, userId, {"send", "barrage"});
}

}  // namespace orv
