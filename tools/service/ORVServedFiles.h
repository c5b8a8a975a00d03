// The game pages the reference game service serves under "/games/": the
// file a path names in the games folder (or the bridge script standing in
// for one the folder lacks), its media type, and its contents.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools/service/ORVGameService.h"

namespace httplib {
struct Response;
}

namespace orvservice {

// The media type of a served file, by its extension.
const char* mediaTypeOf(const std::string& path);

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
ServedFile servedFileOf(const std::string& gamesDirectory, std::string relative);

// The whole of the file at `path`, or none when it cannot be read.
std::optional<std::string> contentsOf(const std::filesystem::path& path);

// Answers `res` with "/games/<relative>" as `config` serves it: the file of
// the games folder, else the bridge script or its module when the folder has
// none of its own, else 400 or 404 with a line that says why. Nothing is cached.
void answerGameFile(const ORVGameServiceConfig& config, const std::string& relative, httplib::Response& res);

}  // namespace orvservice
