// The game service's addresses: the full address of each of its operations
// below the caller's endpoint and project.
//
// Every id, and the project id, is percent-encoded as one path segment
// (percentEncodePathSegment), so no id can change the address's path or add
// a query to it ("a/b" stays one segment, ".." is no step up, an empty id is
// an empty segment). None of these
// functions keeps state; all may be called from any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/ORVCallerSnapshot.h"

namespace orv {

// "<endpoint>/cn/v1.0/projects/<appId>/game-service/games" followed by one
// "/<segment>" for each of `path`, or none when the caller has no appId.
std::optional<std::string> serviceAddress(const ORVCallerSnapshot& caller,
                                          const std::vector<std::string>& path);

// "<endpoint>/cn/v1.0/projects/<appId>/game-service/games", or none without an appId.
std::optional<std::string> url_gamelist(const ORVCallerSnapshot& caller);

// "<endpoint>/cn/v1.0/projects/<appId>/game-service/games/<gameId>/rooms/<roomId>/users/<userId>"
// followed by "/join", "/send/gift" or "/send/barrage". None when the caller
// has no appId, or any of the three ids is absent.
std::optional<std::string> url_joinGameWithGameId(const ORVCallerSnapshot& caller,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId);
std::optional<std::string> url_sendGiftWithGameId(const ORVCallerSnapshot& caller,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId);
std::optional<std::string> url_sendBarrageWithGameId(const ORVCallerSnapshot& caller,
                                                     const std::optional<std::string>& gameId,
                                                     const std::optional<std::string>& roomId,
                                                     const std::optional<std::string>& userId);

// The path below ".../game-service/games" of the room operations: the game,
// room and user ids, then the operation's own segments ({"join"}, {"send", "gift"}).
std::vector<std::string> roomUserPath(const std::string& gameId, const std::string& roomId,
                                      const std::string& userId, std::vector<std::string> operation);

}  // namespace orv
