// ORVGamesFolder: where the reference game service of `orvane serve` and
// `orvane demo` finds its games: the sample games of the source tree, or a
// game developer's own folder.
#pragma once

#include <optional>
#include <string>

struct ORVGamesFolder {
  // The folder the service serves under "/games/".
  std::string directory;
  // The game a developer's single-game folder became, or none.
  std::optional<std::string> singleGameId;
};

// The folder of the sample games: $ORVANE_GAMES_DIR when set; else, for an
// installed command, <prefix>/share/orvane-game-engine-kit/games; else the
// games/ folder of the source tree this command was built from.
std::string ORVDefaultGamesDirectory();

// The page-side bridge script served at "/games/orvane-bridge.js":
// $ORVANE_BRIDGE_SCRIPT when set; else, for an installed command,
// <prefix>/share/orvane-game-engine-kit/bridge/orvane-bridge.js beside its
// bin/; else the bridge of the source tree this command was built from. The
// answer may name a file that does not exist (the caller says so).
std::string ORVBridgeScriptPath();

// Makes a folder of games for the service from `path`. A folder that holds
// an index.html is one game: it is served under its own folder name from
// links in "orvane-served-games" inside `workDirectory`, beside a link to the
// page-side bridge script (the game folder's own orvane-bridge.js if it has
// one, else ORVBridgeScriptPath()), so that a page including
// "../orvane-bridge.js" finds it. Any other folder is served as a folder of
// games. `gameId`, when given, is the single game's id in place of its folder
// name (a bundler's "dist"): letters, digits, "-", "_" and ".", not "." or "..".
// Answers false with the reason in `error` when `path` is no folder, the id is
// not one or is given for a folder of games, the links cannot be made, or
// "orvane-served-games" holds anything but links.
bool ORVPrepareGamesFolder(const std::string& path, const std::string& workDirectory, ORVGamesFolder* out,
                           std::string* error, const std::optional<std::string>& gameId = std::nullopt);
