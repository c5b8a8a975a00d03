// Finding and preparing the games folder of the reference service.
#include "tools/orvane/ORVGamesFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#ifndef ORVANE_GAMES_DIR
#error "ORVANE_GAMES_DIR names the sample games folder of the source tree"
#endif
#ifndef ORVANE_BRIDGE_SCRIPT
#error "ORVANE_BRIDGE_SCRIPT names the bridge script of the source tree"
#endif

namespace fs = std::filesystem;

namespace {
// `relative` inside <prefix>/share/orvane-game-engine-kit/ when this command
// runs from <prefix>/bin/ and it exists there, else none.
std::optional<fs::path> installedData(const fs::path& relative) {
  std::error_code ec;
  // On Linux this link leads to the running executable itself, however the command was started.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // Two steps up from the file: /opt/kit/bin/tool gives /opt/kit, and "games" is then looked for
  // in /opt/kit/share/orvane-game-engine-kit/games.
  fs::path installed = self.parent_path().parent_path() / "share" / "orvane-game-engine-kit" / relative;
  if (!fs::exists(installed, ec)) return std::nullopt;
  return installed;
}

// A game id that is one path segment and one address segment as it stands.
bool isGameId(const std::string& id) {
  // Both dot names would pass the character test below, but as path segments they mean a folder
  // itself and its parent.
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}
}  // namespace

// The environment variable wins when it is set and not empty, then the installed data, then the
// path compiled in. The variable's path is not checked for existence here.
std::string ORVDefaultGamesDirectory() {
  if (const char* dir = std::getenv("ORVANE_GAMES_DIR"); dir && *dir) return dir;
  if (std::optional<fs::path> installed = installedData("games")) return installed->string();
  return ORVANE_GAMES_DIR;
}

std::string ORVBridgeScriptPath() {
  if (const char* path = std::getenv("ORVANE_BRIDGE_SCRIPT"); path && *path) return path;
  if (std::optional<fs::path> installed = installedData(fs::path("bridge") / "orvane-bridge.js")) {
    return installed->string();
  }
  return ORVANE_BRIDGE_SCRIPT;
}

// A folder of games is handed back as it is. A single game, known by its index.html, is served
// through a separate folder of links inside `workDirectory`, so nothing is written into the game's
// own folder. On failure `error` holds the reason and `out` is unchanged.
bool ORVPrepareGamesFolder(const std::string& path, const std::string& workDirectory, ORVGamesFolder* out,
                           std::string* error, const std::optional<std::string>& gameId) {
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    *error = "\"" + path + "\" is not a folder";
    return false;
  }
  // Resolves links, dots and a trailing slash, so that the last segment is the folder's real name:
  // "games/race/" ends in "race", which becomes the id when none is given.
  folder = fs::weakly_canonical(folder, ec);
  if (gameId && !isGameId(*gameId)) {
    *error = "the game id \"" + *gameId + "\" is not one: letters, digits, -, _ and . only, not . or ..";
    return false;
  }
  if (!fs::exists(folder / "index.html", ec)) {
    if (gameId) {
      *error = "a game id names a single game's folder (one holding index.html); \"" + path +
               "\" is a folder of games, each served under its folder's name";
      return false;
    }
    out->directory = folder.string();
    out->singleGameId.reset();
    return true;
  }
  const std::string id = gameId.value_or(folder.filename().string());
  // The folder holds only the links made here: links of an earlier run are
  // replaced, and a folder that holds anything else is left alone.
  fs::path games = fs::path(workDirectory) / "orvane-served-games";
  if (fs::exists(games, ec)) {
    // Everything is checked before anything is removed, so a folder that is refused keeps all its
    // entries.
    for (const fs::directory_entry& entry : fs::directory_iterator(games, ec)) {
      if (!entry.is_symlink(ec)) {
        *error = games.string() + " holds " + entry.path().filename().string() +
                 ", which this command did not make; choose another folder for the run";
        return false;
      }
    }
    // Removing a symbolic link leaves its target alone, so the game files behind it stay.
    for (const fs::directory_entry& entry : fs::directory_iterator(games, ec)) fs::remove(entry.path(), ec);
  }
  // A folder that already exists is no error here.
  fs::create_directories(games, ec);
  if (ec) {
    *error = "the folder " + games.string() + " cannot be made: " + ec.message();
    return false;
  }
  // The link's name is what gives the game its id: for the id "race" the game is found at
  // orvane-served-games/race.
  fs::create_directory_symlink(folder, games / id, ec);
  if (ec) {
    *error = "the game folder cannot be linked into " + games.string() + ": " + ec.message();
    return false;
  }
  fs::path bridge = folder / "orvane-bridge.js";
  // A bridge script in the game's own folder takes precedence over the default one. If neither
  // exists the link is left out, and the call still succeeds.
  if (!fs::exists(bridge, ec)) bridge = ORVBridgeScriptPath();
  if (fs::exists(bridge, ec)) fs::create_symlink(fs::absolute(bridge), games / "orvane-bridge.js", ec);
  out->directory = games.string();
  out->singleGameId = id;
  return true;
}
