// `orvane serve`: the reference game service on its own, so that a game
// developer runs a game against the real engine (`orvane demo`, `orvane
// host`, or their own host) until the command is interrupted.
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/orvane/ORVCommandLine.h"
#include "tools/orvane/ORVCommands.h"
#include "tools/orvane/ORVGamesFolder.h"
#include "tools/orvane/ORVRequestLog.h"
#include "tools/service/ORVGameCatalog.h"
#include "tools/service/ORVGameService.h"

namespace {
// Accepted when no token is given; documented, so never a secret.
constexpr const char kDevelopmentToken[] = "orvane-dev-token";

// The tokens of a token file: one a line, spaces around it dropped; empty
// lines and lines starting with # are none. None when it cannot be read.
std::optional<std::vector<std::string>> tokensOf(const std::string& path, std::string* error) {
  // Callers tell two cases apart: a readable file without tokens gives an empty vector, an
  // unreadable one gives nullopt and fills `error`.
  std::ifstream file(path);
  if (!file) {
    *error = "the token file " + path + " cannot be read";
    return std::nullopt;
  }
  std::vector<std::string> tokens;
  for (std::string line; std::getline(file, line);) {
    // Counting \r as a space lets files with CRLF line ends work. For "  t1 \r" `first` is 2 and
    // the last kept position 3, so the token is the 2 characters "t1". A # further along the line
    // is part of the token.
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    tokens.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return tokens;
}
}  // namespace

// Checks the flags, prepares the games folder, gathers the tokens, blocks the signals, starts the
// service and then waits in sigwait() until SIGINT or SIGTERM. Answers 0 after a stop or --help, 2
// for flags, a games folder or a token file it cannot use, and 1 when the temporary folder or the
// service cannot be made to work.
int runServeCommand(const std::vector<std::string>& args) {
  ORVCommandLine flags(
      "serve",
      "Runs the reference game service on loopback until interrupted (Ctrl+C), serving the\n"
      "games of a folder. Point the engine's test endpoint at the printed address.",
      {
          {"port", "N", "the port to listen on (default 0: a free one, printed)"},
          {"host", "ADDR", "the loopback address to listen on (default 127.0.0.1)"},
          {"cert", "PEM", "serve HTTPS with this certificate chain (needs --key)"},
          {"key", "PEM", "the private key of --cert"},
          {"games", "DIR",
           "a folder of games, or one game's folder holding index.html (default: the samples)"},
          {"game-id", "ID",
           "serve one game's folder under the game id ID, not its folder's name (a bundler's dist)"},
          {"token", "T",
           "accept the token T (default: only \"orvane-dev-token\"); it shows in ps: prefer "
           "--token-file or ORVANE_SERVE_TOKENS",
           true},
          {"token-file", "FILE",
           "accept the tokens of FILE, one a line (# starts a comment); SIGHUP reads it again"},
          {"public-url", "URL",
           "the origin pages reach the service at behind a reverse proxy (https://games.example.com): "
           "joins name it, and its host name is answered"},
          {"host-name", "NAME",
           "also answer requests whose Host header names NAME (a reverse proxy's name for the service); "
           "others than the address, and localhost for a loopback one, are answered 421",
           true},
          {"threads", "N",
           "serve N connections at once (default 256); keep it above a reverse proxy's idle upstream "
           "connections (nginx: keepalive x worker processes)"},
          {"quiet", "", "do not log each request (method, path, status) on standard error"},
          {"delay", "MS",
           "wait MS milliseconds before each answer, as a service far away would (default 0, at most "
           "60000)"},
      });
  std::string error;
  if (!flags.parse(args, &error)) {
    std::fprintf(stderr, "orvane serve: %s\n\n%s", error.c_str(), flags.usage().c_str());
    return 2;
  }
  if (flags.has("help")) {
    std::fputs(flags.usage().c_str(), stdout);
    return 0;
  }
  long long port = 0;
  // The bounds given here and for the next two numbers make the casts into `config` lossless: the
  // port fits an int, and the thread count is at least 1, so it never turns into a huge size_t.
  if (!flags.integer("port", 0, 0, 65535, &port, &error)) {
    std::fprintf(stderr, "orvane serve: %s\n", error.c_str());
    return 2;
  }
  long long threads = 256;
  if (!flags.integer("threads", 256, 1, 4096, &threads, &error)) {
    std::fprintf(stderr, "orvane serve: %s\n", error.c_str());
    return 2;
  }
  long long delay = 0;
  if (!flags.integer("delay", 0, 0, 60000, &delay, &error)) {
    std::fprintf(stderr, "orvane serve: %s\n", error.c_str());
    return 2;
  }
  // Unequal exactly when one of the two is given without the other.
  if (flags.has("cert") != flags.has("key")) {
    std::fprintf(stderr, "orvane serve: --cert and --key go together\n");
    return 2;
  }

  // An array and not a pointer to a literal, because mkdtemp() writes the folder's real name over
  // the X's. Once the folder exists, each return further down removes it first; a new early return
  // has to do the same.
  char work[] = "/tmp/orvane-serve-XXXXXX";
  if (!mkdtemp(work)) {
    std::perror("orvane serve: a temporary folder cannot be made");
    return 1;
  }
  ORVGamesFolder games;
  if (!ORVPrepareGamesFolder(flags.value("games").value_or(ORVDefaultGamesDirectory()), work, &games, &error,
                             flags.value("game-id"))) {
    std::fprintf(stderr, "orvane serve: %s\n", error.c_str());
    std::filesystem::remove_all(work);
    return 2;
  }

  // From here on the games come from `games.directory`, as the preparation left it, and not from
  // the value of --games.
  ORVGameServiceConfig config;
  config.host = flags.value("host").value_or("127.0.0.1");
  config.port = static_cast<int>(port);
  config.certificatePath = flags.value("cert");
  config.privateKeyPath = flags.value("key");
  config.gamesDirectory = games.directory;
  config.hostNames = flags.values("host-name");
  config.threads = static_cast<size_t>(threads);
  config.answerDelay = std::chrono::milliseconds(delay);
  // The folder's own bridge answers first; this one stands in for it whatever the layout.
  config.bridgeScriptPath = ORVBridgeScriptPath();
  // Taking an error_code keeps exists() and is_regular_file() from throwing. A script missing in
  // both places is only reported; the service still starts, since the games themselves can be
  // served.
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::path(games.directory) / "orvane-bridge.js", missing) &&
      !std::filesystem::is_regular_file(config.bridgeScriptPath, missing)) {
    std::fprintf(stderr,
                 "orvane serve: error: the bridge script %s is missing, so /games/orvane-bridge.js answers "
                 "404 (set ORVANE_BRIDGE_SCRIPT, or put orvane-bridge.js in the games folder)\n",
                 config.bridgeScriptPath.c_str());
  }
  if (!flags.has("quiet")) {
    // The newline is joined to the line before a single fputs(), so lines written from several
    // threads do not break into each other.
    config.onRequest = [](const ORVAnsweredRequest& answered) {
      std::string line = ORVRequestLogLine(answered) + "\n";
      std::fputs(line.c_str(), stderr);
    };
  }
  config.publicUrl = flags.value("public-url").value_or("");
  std::vector<std::string> tokens = flags.values("token");
  // Split at any white space, so "t1 t2" and two separate lines both give two tokens. An unset
  // variable adds none.
  if (const char* listed = std::getenv("ORVANE_SERVE_TOKENS")) {
    std::istringstream words(listed);
    for (std::string word; words >> word;) tokens.push_back(word);
  }
  // The tokens a SIGHUP keeps: those of the flags and the environment.
  const std::set<std::string> fixedTokens(tokens.begin(), tokens.end());
  const std::optional<std::string> tokenFile = flags.value("token-file");
  if (tokenFile) {
    std::optional<std::vector<std::string>> read = tokensOf(*tokenFile, &error);
    if (!read) {
      std::fprintf(stderr, "orvane serve: %s\n", error.c_str());
      std::filesystem::remove_all(work);
      return 2;
    }
    // These join `tokens` but not `fixedTokens`, so a token deleted from the file stops counting
    // at the next SIGHUP: with --token a and a file of b and c, cutting b from the file leaves a
    // and c.
    tokens.insert(tokens.end(), read->begin(), read->end());
  }
  // Naming a token file is a choice even when the file holds no token: the service then accepts
  // none, and does not fall back to the development token.
  const bool developmentToken = tokens.empty() && !tokenFile;
  if (developmentToken) tokens.push_back(kDevelopmentToken);
  // The set drops duplicates, so the number printed at the start counts different tokens.
  config.tokens = std::set<std::string>(tokens.begin(), tokens.end());

  // The service's threads inherit the mask, so the signals reach sigwait() alone.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGHUP);
  // This has to precede the making of the service. Left unblocked, any of the three signals would
  // by default end the process and skip the clean-up at the end. One that comes before sigwait()
  // is reached stays pending and is taken there.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  ORVGameService service(config);
  if (!service.start(&error)) {
    std::fprintf(stderr, "orvane serve: the service cannot start: %s\n", error.c_str());
    std::filesystem::remove_all(work);
    return 1;
  }
  // Read here only to print the game ids; the service was given the folder through `config`.
  std::vector<orvservice::CatalogGame> catalog = orvservice::loadCatalog(games.directory);
  std::string names;
  for (const orvservice::CatalogGame& game : catalog) names += (names.empty() ? "" : ", ") + game.gameId;
  std::printf("games: %s (from %s)\n", names.empty() ? "none" : names.c_str(), games.directory.c_str());
  if (developmentToken) {
    std::printf("tokens: the development token \"%s\" (give --token-file or --token to choose)\n",
                kDevelopmentToken);
  } else {
    std::printf("tokens: %zu accepted\n", config.tokens.size());
  }
  // The address is asked of the started service, not built from `config`, where the port may still
  // be 0 for "a free one".
  std::printf(
      "engine: ORVSettings::setTestEndpoint(\"%s\") or ORVANE_TEST_ENDPOINT=%s, then the option "
      "set_game_center_test_env with \"true\"\n",
      service.origin().c_str(), service.origin().c_str());
  std::printf("stop with Ctrl+C\n");
  // Into a pipe or a file stdout is buffered in blocks, and the command now sleeps in sigwait();
  // without the flush a script waiting for the address would not see it.
  std::fflush(stdout);

  int received = 0;
  for (;;) {
    sigwait(&stopSignals, &received);
    // Only SIGINT and SIGTERM leave the loop, which is why the message after it has just two names
    // to choose from.
    if (received != SIGHUP) break;
    // SIGHUP reads the token file again; without one it changes nothing.
    if (!tokenFile) {
      std::printf("orvane serve: SIGHUP: no --token-file to read again; nothing changed\n");
    } else if (std::optional<std::vector<std::string>> read = tokensOf(*tokenFile, &error)) {
      // The new set is complete before setTokens() hands it over, and a file that cannot be read
      // takes the other branch, so a failed reading leaves the accepted tokens alone.
      std::set<std::string> now = fixedTokens;
      now.insert(read->begin(), read->end());
      service.setTokens(now);
      std::printf("orvane serve: SIGHUP: %zu tokens accepted, read again from %s\n", now.size(),
                  tokenFile->c_str());
    } else {
      std::printf("orvane serve: SIGHUP: %s; the tokens stay as they were\n", error.c_str());
    }
    std::fflush(stdout);
  }
  std::printf("orvane serve: stopping (%s)\n", received == SIGINT ? "SIGINT" : "SIGTERM");
  std::fflush(stdout);
  // The service stops before the temporary folder goes, because the games folder it serves was
  // prepared with that folder.
  service.stop();
  std::filesystem::remove_all(work);
  return 0;
}
