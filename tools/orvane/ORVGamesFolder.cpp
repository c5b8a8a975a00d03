// Finding and preparing the games folder of the reference service.
#include "tools/orvane/ORVGamesFolder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef ORVANE_GAMES_DIR
#error "ORVANE_GAMES_DIR names the sample games folder of the source tree"
#endif

namespace fs = std::filesystem;

std::string ORVDefaultGamesDirectory() {
  if (const char* dir = std::getenv("ORVANE_GAMES_DIR"); dir && *dir) return dir;
  return ORVANE_GAMES_DIR;
}

bool ORVPrepareGamesFolder(const std::string& path, const std::string& workDirectory, ORVGamesFolder* out,
                           std::string* error) {
  std::error_code ec;
  fs::path folder = fs::absolute(path, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    *error = "\"" + path + "\" is not a folder";
    return false;
  }
  folder = fs::weakly_canonical(folder, ec);
  if (!fs::exists(folder / "index.html", ec)) {
    out->directory = folder.string();
    out->singleGameId.reset();
    return true;
  }
  std::string gameId = folder.filename().string();
  // The folder holds only the links made here: links of an earlier run are
  // replaced, and a folder that holds anything else is left alone.
  fs::path games = fs::path(workDirectory) / "orvane-served-games";
  if (fs::exists(games, ec)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(games, ec)) {
      if (!entry.is_symlink(ec)) {
        *error = games.string() + " holds " + entry.path().filename().string() +
                 ", which this command did not make; choose another folder for the run";
        return false;
      }
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(games, ec)) fs::remove(entry.path(), ec);
  }
  fs::create_directories(games, ec);
  if (ec) {
    *error = "the folder " + games.string() + " cannot be made: " + ec.message();
    return false;
  }
  fs::create_directory_symlink(folder, games / gameId, ec);
  if (ec) {
    *error = "the game folder cannot be linked into " + games.string() + ": " + ec.message();
    return false;
  }
  fs::path bridge = fs::path(ORVDefaultGamesDirectory()) / "orvane-bridge.js";
  if (fs::exists(bridge, ec)) fs::create_symlink(fs::absolute(bridge), games / "orvane-bridge.js", ec);
  out->directory = games.string();
  out->singleGameId = gameId;
  return true;
}
