// The game service's addresses: the base address chosen by the engine's
// environment switch, and the full address of each of its four operations.
//
// Every id, and the project id, is percent-encoded as one path segment, so no
// id can change the address's path or add a query to it ("a/b" stays one
// segment, ".." is no step up, an empty id is an empty segment). Every
// function reads the engine's state when called and may be called from any
// thread; none changes anything.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class OrvaneGameEngine;

namespace orv {

// The test endpoint while the engine's devEnv() is true, else the production
// endpoint (both from ORVSettings).
std::string baseUrl(const OrvaneGameEngine& engine);

// "<base>/cn/v1.0/projects/<appId>/game-service/games", or none when the
// engine has no game context or the context has no appId.
std::optional<std::string> url_gamelist(const OrvaneGameEngine& engine);

// "<base>/cn/v1.0/projects/<appId>/game-service/games/<gameId>/rooms/<roomId>/users/<userId>"
// followed by "/join", "/send/gift" or "/send/barrage". None when there is no
// game context, no appId, or any of the three ids is absent.
std::optional<std::string> url_joinGameWithGameId(const OrvaneGameEngine& engine,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId);
std::optional<std::string> url_sendGiftWithGameId(const OrvaneGameEngine& engine,
                                                  const std::optional<std::string>& gameId,
                                                  const std::optional<std::string>& roomId,
                                                  const std::optional<std::string>& userId);
std::optional<std::string> url_sendBarrageWithGameId(const OrvaneGameEngine& engine,
                                                     const std::optional<std::string>& gameId,
                                                     const std::optional<std::string>& roomId,
                                                     const std::optional<std::string>& userId);

// `value` as one percent-encoded path segment: every byte but the unreserved
// ASCII letters, digits, "-", "_", "." and "~" is escaped, and a segment that is
// exactly "." or ".." has its dots escaped too. None only when the encoder
// cannot work (out of memory, or a value beyond 2 GiB); the address builders
// then answer none.
std::optional<std::string> encodePathSegment(std::string_view value);

}  // namespace orv
