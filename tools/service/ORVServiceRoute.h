// The operation a request path of the reference game service names, read
// from its segments after percent-decoding:
//   /cn/v1.0/projects/<appId>/game-service/games                  the game list
//   .../games/<gameId>/rooms/<roomId>/users/<userId>/join         a join
//   .../games/<gameId>/rooms/<roomId>/users/<userId>/send/gift    a gift
//   .../games/<gameId>/rooms/<roomId>/users/<userId>/send/barrage a barrage comment
#pragma once

#include <string>

namespace orvservice {

struct Route {
  enum Kind { None, List, Join, Gift, Barrage } kind = None;
  std::string appId, gameId, roomId, userId;
};

// The route of `path` (the request target before "?"); kind None when it names no operation.
Route routeOf(const std::string& path);

}  // namespace orvservice
