// `orvane demo`: the reference service embedded on loopback, the engine set
// up against it as its test endpoint, and a sample game joined in a real web
// view (WebKitGTK, or Qt WebEngine with --toolkit qt); a window with the
// host's controls when there is a display, the scripted session otherwise.
// Without a display it runs itself again under xvfb-run.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ORVSettings.h"
#include "tools/orvane/ORVCommandLine.h"
#include "tools/orvane/ORVCommands.h"
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVFolderWatch.h"
#include "tools/orvane/ORVGamesFolder.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

// Takes one demo run from its arguments to an exit status. The flags are checked first, then the
// display, the toolkit, the run's folder, the games folder, the session and the game to join; each
// stage prints its own reason and returns early when it fails. What is left is handed to one of
// four fronts: the watched run, the script, the GTK window or the Qt one. Status 2 means that the
// arguments or the surroundings allow no run; 1 means that a folder, the session or the watch
// failed.
constexpr const char kDefaultGame[] = "star-catcher";
// Set in the environment of the run under xvfb-run, so that it never starts another.
constexpr const char kUnderXvfb[] = "ORVANE_DEMO_UNDER_XVFB";

// One variable is enough, and one set to nothing counts as absent: an empty DISPLAY with
// WAYLAND_DISPLAY at "wayland-0" answers true, two empty ones answer false.
bool hasDisplay() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// Runs this demo again under a virtual display, headless; answers only on failure.
int runUnderXvfb(const std::vector<std::string>& args) {
  // The variable survives the exec, so finding it here means that xvfb-run has been tried already.
  // Without this stop the process would start itself over and over.
  if (std::getenv(kUnderXvfb)) {
    std::fprintf(stderr, "orvane demo: xvfb-run gave no display\n");
    return 2;
  }
  std::error_code ec;
  // The link names the running binary, so the second run uses the same one whatever the current
  // directory or PATH. If it cannot be read, the bare name is left to the PATH lookup.
  std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) self = "orvane";
  // -a lets xvfb-run pick a free server number, so that several runs can go side by side. The
  // screen text after -s has to stay one word, since xvfb-run hands it on to the server.
  std::vector<std::string> words = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self, "demo"};
  words.insert(words.end(), args.begin(), args.end());
  if (std::find(args.begin(), args.end(), "--headless") == args.end()) words.push_back("--headless");
  std::vector<char*> argv;
  // argv points into the strings of `words`, so `words` must not change from here on. The null
  // pointer after the loop ends the list for execvp.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  setenv(kUnderXvfb, "1", 1);
  std::printf("orvane demo: no display; running headless under xvfb-run\n");
  // exec drops whatever stdio still holds, so without the flush the line above is lost when
  // standard output is a pipe.
  std::fflush(stdout);
  execvp("xvfb-run", argv.data());
  std::fprintf(
      stderr,
      "orvane demo: there is no display and xvfb-run cannot run (install xvfb, or run scripts/demo)\n");
  return 2;
}

}  // namespace

int runDemoCommand(const std::vector<std::string>& args, const std::string&) {
  ORVCommandLine flags(
      "demo",
      "Starts the reference game service on loopback, sets the engine up against it as its test endpoint\n"
      "and joins a sample game in a real web view. With a display: a window with the host's controls and\n"
      "a live pane of every callback. Without one, or with --headless: a scripted session (join, page\n"
      "ready, a gift, a barrage comment, a custom option, the game list) that ends with a screenshot of\n"
      "the game view and exits 0 only when every step did what it should. Either way every event of the\n"
      "game's life is shown as it comes: the page's loads, its readiness, its console lines and errors.",
      {
          {"headless", "", "run the scripted session even when there is a display"},
          {"toolkit", "gtk|qt",
           "the host's toolkit and web view: GTK with WebKitGTK (default), or Qt "
           "Widgets with Qt WebEngine"},
          {"game", "DIR", "serve your own game: a folder holding index.html, or a folder of games"},
          {"game-id", "ID",
           "the game to join (default: star-catcher, or the game of --game); with --game naming one game's "
           "folder, the id it is served under, not the folder's name (a bundler's dist)"},
          {"out", "DIR",
           "the run's folder: log file, private keychain, screenshot (default: a new /tmp folder)"},
          {"screenshot", "PATH", "where the PNG of the game view goes (default: DIR/orvane-demo.png)"},
          {"log-level", "N", "the engine's log level: 1 DEBUG, 2 INFO (default), 8 ERROR, 0 off"},
          {"devtools", "",
           "turn on the web engine's developer tools in the game view (right-click, Inspect Element)"},
          {"watch", "",
           "reload the game whenever a file of its folder changes; with --headless: the game alone, its "
           "events printed, until Ctrl+C"},
      });
  std::string error;
  // Parsing comes before the look at --help, so an unknown flag beside --help still ends with
  // status 2.
  if (!flags.parse(args, &error)) {
    std::fprintf(stderr, "orvane demo: %s\n\n%s", error.c_str(), flags.usage().c_str());
    return 2;
  }
  if (flags.has("help")) {
    std::fputs(flags.usage().c_str(), stdout);
    return 0;
  }
  long long logLevel = 0;
  if (!flags.integer("log-level", ORVLogLevelInfo, 0, 16, &logLevel, &error)) {
    std::fprintf(stderr, "orvane demo: %s\n", error.c_str());
    return 2;
  }
  std::string toolkitName = flags.value("toolkit").value_or("gtk");
  if (toolkitName != "gtk" && toolkitName != "qt") {
    std::fprintf(stderr, "orvane demo: --toolkit takes gtk or qt, not \"%s\"\n", toolkitName.c_str());
    return 2;
  }
  // Placed after the flag checks, so that a mistake in them is reported without starting xvfb-run,
  // and before a temporary folder is made, which this process would leave behind unused.
  if (!hasDisplay()) return runUnderXvfb(args);
  // Declared ahead of the session and the loop, which are both built from it, and so destroyed
  // after them.
  std::unique_ptr<ORVToolkit> toolkit =
      toolkitName == "qt" ? ORVStartQtToolkit("orvane demo", &error) : ORVStartGtkToolkit(&error);
  if (!toolkit) {
    std::fprintf(stderr, "orvane demo: %s\n", error.c_str());
    return 2;
  }

  std::string out;
  if (auto dir = flags.value("out")) {
    out = std::filesystem::absolute(*dir).string();
  } else {
    // mkdtemp writes the chosen name over the X's, which is why this is an array and not a pointer
    // to a literal.
    char pattern[] = "/tmp/orvane-demo-XXXXXX";
    if (!mkdtemp(pattern)) {
      std::perror("orvane demo: a folder for the run cannot be made");
      return 1;
    }
    out = pattern;
  }
  std::error_code ec;
  // A folder that exists already is no error here, so the one from mkdtemp and an --out used
  // before both pass.
  std::filesystem::create_directories(out, ec);
  if (ec) {
    std::fprintf(stderr, "orvane demo: the folder %s cannot be made: %s\n", out.c_str(),
                 ec.message().c_str());
    return 1;
  }

  ORVGamesFolder games;
  bool ownGame = flags.has("game");
  // A single game's folder is served under --game-id; in a folder of games that id only picks the game.
  std::optional<std::string> servedAs;
  std::error_code missing;
  // `ownGame` is tested first because the flag's value is dereferenced next. A path that cannot be
  // examined counts as having no index.html.
  if (ownGame &&
      std::filesystem::exists(std::filesystem::path(*flags.value("game")) / "index.html", missing)) {
    servedAs = flags.value("game-id");
  }
  if (!ORVPrepareGamesFolder(flags.value("game").value_or(ORVDefaultGamesDirectory()), out, &games, &error,
                             servedAs)) {
    std::fprintf(stderr, "orvane demo: %s\n", error.c_str());
    return 2;
  }

  // Before the game view is made: the web view takes it at creation.
  if (flags.has("devtools")) ORVSettings::setDeveloperTools(true);

  ORVDemoSession::Config config;
  config.gamesDirectory = games.directory;
  config.outDirectory = out;
  config.logLevel = static_cast<ORVUInteger>(logLevel);
  config.desktop = toolkit->createPlatform();
  ORVDemoSession session(config);
  // Set before start(), so that any note made while the session starts is printed too.
  session.setNoteListener([](const std::string& line) { ORVDemoSay("-> " + line); });
  if (!session.start(&error)) {
    std::fprintf(stderr, "orvane demo: %s\n", error.c_str());
    return 1;
  }

  ORVDemoRun run;
  std::vector<orvservice::CatalogGame> catalog = session.games();
  auto served = [&](const std::string& id) {
    return std::any_of(catalog.begin(), catalog.end(), [&](const auto& game) { return game.gameId == id; });
  };
  // The first that applies wins: the id asked for, the id of a single game's folder, the default
  // if it is served, then the catalog's first entry. A folder holding only "maze" and "pong" thus
  // joins whichever the catalog lists first.
  if (auto id = flags.value("game-id")) {
    run.gameId = *id;
  } else if (games.singleGameId) {
    run.gameId = *games.singleGameId;
  } else if (served(kDefaultGame)) {
    run.gameId = kDefaultGame;
  } else if (!catalog.empty()) {
    run.gameId = catalog.front().gameId;
  }
  // The first two choices above were not compared with the catalog, so they are checked here. The
  // id is empty when nothing was asked for and the catalog has no games.
  if (run.gameId.empty() || !served(run.gameId)) {
    std::fprintf(stderr, "orvane demo: %s holds no game %s (a game is a folder with index.html)\n",
                 games.directory.c_str(), run.gameId.c_str());
    return 2;
  }
  run.requirePageConfirmations = !ownGame;
  run.screenshotPath = flags.value("screenshot").value_or(out + "/orvane-demo.png");

  ORVDemoSay("the game service runs at " + session.origin() + ", serving " + std::to_string(catalog.size()) +
             (catalog.size() == 1 ? " game from " : " games from ") + games.directory);
  ORVDemoSay("the run's folder is " + out + " (log file, private keychain, screenshot)");

  ORVMainLoop loop(toolkit->loop());
  std::unique_ptr<ORVFolderWatch> watch;
  if (flags.has("watch")) {
    // The folder watched is the one the user named, not games.directory, from which the session is
    // configured.
    std::string folder =
        std::filesystem::weakly_canonical(
            std::filesystem::absolute(flags.value("game").value_or(ORVDefaultGamesDirectory())), ec)
            .string();
    // The callback holds the session by reference; `watch` is declared later than the session and
    // is therefore destroyed before it.
    watch = std::make_unique<ORVFolderWatch>(folder, [&session](const std::string& path) {
      ORVDemoSay("changed: " + path + "; reloading the game");
      session.reload();
    });
    if (!watch->start(&error)) {
      std::fprintf(stderr, "orvane demo: %s\n", error.c_str());
      return 1;
    }
    ORVDemoSay("watching " + folder + " for changes");
    if (flags.has("headless") || std::getenv(kUnderXvfb)) {
      return ORVRunWatchedDemo(session, loop, *toolkit, run);
    }
  }
  if (flags.has("headless") || std::getenv(kUnderXvfb)) {
    session.delegate().setListener([](const ORVDemoEvent& event) { ORVDemoSay("<- " + event.describe()); });
    int status = ORVRunHeadlessDemo(session, loop, *toolkit, run);
    // Stops the printing, so that no callback from the session's teardown appears after the
    // script's verdict.
    session.delegate().setListener(nullptr);
    return status;
  }
  if (toolkitName == "qt") return ORVRunQtDemoWindow(session, loop, *toolkit, run);
  return ORVRunDemoWindow(session, loop, *toolkit, run);
}
