// Routing by the raw request path, segment by segment.
#include "tools/service/ORVServiceRoute.h"

#include <httplib.h>

#include <vector>

namespace orvservice {

namespace {

// Splits a raw path at its slashes, decodes each piece, then matches the pieces by position.
// Splitting first keeps "a%2Fb" one segment, "a/b". Empty pieces are kept, so a leading slash
// gives an empty first segment and a trailing slash an empty last one.
std::vector<std::string> decodedSegments(const std::string& path) {
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // `false` keeps a "+" as it is, since it stands for a space only in queries.
    segments.push_back(httplib::detail::decode_url(path.substr(start, slash - start), false));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return segments;
}

}  // namespace

Route routeOf(const std::string& path) {
  // "", "cn", "v1.0", "projects", appId, "game-service", "games" [, gameId, "rooms", roomId, "users", userId,
  // ...]
  std::vector<std::string> s = decodedSegments(path);
  Route route;
  // The size is tested first, as the comparisons read up to s[6].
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
  // Exact sizes refuse longer paths: ".../join/" has 14 segments and stays None, though its ids
  // are filled in.
  if (s.size() == 13 && s[12] == "join") route.kind = Route::Join;
  if (s.size() == 14 && s[12] == "send" && s[13] == "gift") route.kind = Route::Gift;
  if (s.size() == 14 && s[12] == "send" && s[13] == "barrage") route.kind = Route::Barrage;
  return route;
}

}  // namespace orvservice
