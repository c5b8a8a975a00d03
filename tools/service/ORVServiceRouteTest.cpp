// Tests of the routing by raw request path: each operation's path, the ids
// taken after percent-decoding (an encoded "/" stays inside its id), and the
// near misses that name no operation.
#include <gtest/gtest.h>

#include "tools/service/ORVServiceRoute.h"

namespace {

using orvservice::Route;
using orvservice::routeOf;

// Runs a table of paths through routeOf() and compares the kind and, where the path names an
// operation, the four ids. The rows build on two shared prefixes, one for the game list and one
// for a user in a room. The near misses alter a fixed segment, or have one too few or too many, to
// show that matching is exact.
TEST(ORVServiceRouteTest, EachOperationsPathAndItsNearMisses) {
  // Splits into 7 segments and `room` into 12, counting the empty one before the first slash.
  // "/join" then makes 13 and "/send/gift" 14, the lengths routeOf() asks for.
  const std::string games = "/cn/v1.0/projects/app1/game-service/games";
  const std::string room = games + "/dice/rooms/r1/users/u1";
  struct Case {
    std::string path;
    Route::Kind kind;
    std::string appId, gameId, roomId, userId;
  };
  // In the encoded join row "g%20 1" gives two spaces, one decoded and one sent plain. Among the
  // near misses, a slash after "games" adds an empty eighth segment, and a path without its
  // leading slash has "cn" where the empty first segment belongs.
  const Case cases[] = {
      {games, Route::List, "app1", "", "", ""},
      {room + "/join", Route::Join, "app1", "dice", "r1", "u1"},
      {room + "/send/gift", Route::Gift, "app1", "dice", "r1", "u1"},
      {room + "/send/barrage", Route::Barrage, "app1", "dice", "r1", "u1"},
      // Ids are decoded; an encoded slash, space or non-ASCII letter stays in its id.
      {"/cn/v1.0/projects/a%2Fb/game-service/games/g%20 1/rooms/r%3F/users/%E7%94%A8/join", Route::Join,
       "a/b", "g  1", "r?", "\xE7\x94\xA8"},
      {"/cn/v1.0/projects/a%2Fb/game-service/games", Route::List, "a/b", "", "", ""},
      // Near misses.
      {"", Route::None, "", "", "", ""},
      {"/", Route::None, "", "", "", ""},
      {games + "/", Route::None, "app1", "", "", ""},
      {"/cn/v2.0/projects/app1/game-service/games", Route::None, "", "", "", ""},
      {"cn/v1.0/projects/app1/game-service/games/x", Route::None, "", "", "", ""},
      {"/en/v1.0/projects/app1/game-service/games", Route::None, "", "", "", ""},
      {"/cn/v1.0/project/app1/game-service/games", Route::None, "", "", "", ""},
      {"/cn/v1.0/projects/app1/game-services/games", Route::None, "", "", "", ""},
      {"/cn/v1.0/projects/app1/game-service/game", Route::None, "", "", "", ""},
      {room, Route::None, "app1", "dice", "r1", "u1"},
      {room + "/join/", Route::None, "app1", "dice", "r1", "u1"},
      {room + "/join/more", Route::None, "app1", "dice", "r1", "u1"},
      {room + "/send", Route::None, "app1", "dice", "r1", "u1"},
      {room + "/send/gifts", Route::None, "app1", "dice", "r1", "u1"},
      {room + "/send/gift/again", Route::None, "app1", "dice", "r1", "u1"},
      {games + "/dice/room/r1/users/u1/join", Route::None, "app1", "", "", ""},
      {games + "/dice/rooms/r1/user/u1/join", Route::None, "app1", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Route route = routeOf(c.path);
    EXPECT_EQ(route.kind, c.kind);
    // The ids of a None row are not compared, since routeOf() may fill some in before it finds no
    // operation.
    if (c.kind == Route::None) continue;
    EXPECT_EQ(route.appId, c.appId);
    EXPECT_EQ(route.gameId, c.gameId);
    EXPECT_EQ(route.roomId, c.roomId);
    EXPECT_EQ(route.userId, c.userId);
  }
}

}  // namespace
