// `orvane host`: a scriptable host. It reads host calls as JSON lines on
// standard input, runs each on the engine's main thread in order, and writes
// every status, callback and (with the in-memory web view) web view
// operation as a JSON line to the events stream. It uses the real HTTP
// client, keychain and logger; only the web view is switchable: in memory,
// WebKitGTK or Qt WebEngine, each with the same commands and events.
//
// This file holds the command's flags and its input loop; the session
// (ORVHostSession.h) runs the commands, the delegate (ORVHostDelegate.h)
// writes the callbacks, and the line reader (ORVHostLineReader.h) reads the input.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "orvane/ORVSettings.h"
#include "orvane/linux/ORVLinuxSettings.h"
#include "orvane/testing/ORVMemoryViews.h"
#include "tools/orvane/ORVCommandLine.h"
#include "tools/orvane/ORVCommands.h"
#include "tools/orvane/ORVEventLog.h"
#include "tools/orvane/ORVHostLineReader.h"
#include "tools/orvane/ORVHostScript.h"
#include "tools/orvane/ORVHostSession.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVThreadKinds.h"
#include "tools/orvane/ORVToolPlatform.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

using namespace std::chrono_literals;
using orvhost::HostSession;
using orvhost::LineReader;

// The highest page console rate the flag takes: beyond it, no page is held back.
constexpr long long kMostPageConsoleRate = 1000000;

}  // namespace

int runHostCommand(const std::vector<std::string>& args) {
  ORVCommandLine flags(
      "host",
      "Reads host calls as JSON lines on standard input, runs them in order on the engine's main thread,\n"
      "and writes every status, callback and web view operation as a JSON line to --events. The\n"
      "engine's log goes to standard output. See docs/host-guide.md for the commands and events.",
      {
          {"events", "PATH", "write the events to PATH (default: standard error)"},
          {"webview", "memory|gtk|qt",
           "the web view: in memory (default), WebKitGTK or Qt WebEngine (these two need a display)"},
          {"prod-endpoint", "URL", "the production endpoint of the game service"},
          {"test-endpoint", "URL", "the test endpoint of the game service"},
          {"ca-file", "PATH", "verify TLS peers against the CA certificates in PATH"},
          {"keychain-dir", "DIR", "keep the keychain in a private file store in DIR"},
          {"app-id", "ID", "the application identifier (the keychain's service name)"},
          {"reload-after-web-process-end", "", "load the game page again once after its web process ends"},
          {"hold-options-until-ready", "", "hold custom options until the game page is ready"},
          {"devtools", "", "turn on the web engine's developer tools in the game's web views"},
          {"website-data-dir", "DIR", "keep the game's website data (cache, storage, cookies) in DIR"},
          {"ephemeral-website-data", "", "keep the game's website data in memory only"},
          {"page-console-rate", "N", "let at most N page console entries a second through (default 50)"},
          {"strict", "",
           "also count a non-zero status without \"expect\" as an error (the run exits 1 on any error "
           "event: a line it could not use, a waitFor that timed out, a command that could not run, "
           "a status other than \"expect\")"},
      });
  std::string error;
  if (!flags.parse(args, &error)) {
    std::fprintf(stderr, "orvane host: %s\n\n%s", error.c_str(), flags.usage().c_str());
    return 2;
  }
  if (flags.has("help")) {
    std::fputs(flags.usage().c_str(), stdout);
    return 0;
  }
  std::string webview = flags.value("webview").value_or("memory");
  if (webview != "memory" && webview != "gtk" && webview != "qt") {
    std::fprintf(stderr, "orvane host: --webview takes memory, gtk or qt, not \"%s\"\n", webview.c_str());
    return 2;
  }
  if (auto url = flags.value("prod-endpoint"); url && !ORVSettings::setProductionEndpoint(*url)) {
    std::fprintf(
        stderr, "orvane host: the production endpoint \"%s\" is refused (https://, or http:// on loopback)\n",
        url->c_str());
    return 2;
  }
  if (auto url = flags.value("test-endpoint"); url && !ORVSettings::setTestEndpoint(*url)) {
    std::fprintf(stderr,
                 "orvane host: the test endpoint \"%s\" is refused (https://, or http:// on loopback)\n",
                 url->c_str());
    return 2;
  }
  if (auto ca = flags.value("ca-file")) {
    if (FILE* probe = std::fopen(ca->c_str(), "r")) {
      std::fclose(probe);
    } else {
      std::fprintf(stderr, "orvane host: the CA file \"%s\" cannot be read\n", ca->c_str());
      return 2;
    }
    ORVSettings::setCaBundlePath(*ca);
  }
  if (flags.has("reload-after-web-process-end")) ORVSettings::setReloadsAfterWebProcessEnd(true);
  if (flags.has("hold-options-until-ready")) ORVSettings::setHoldsOptionsUntilReady(true);
  if (flags.has("devtools")) ORVSettings::setDeveloperTools(true);
  if (flags.has("ephemeral-website-data")) ORVSettings::setEphemeralWebsiteData(true);
  if (auto dir = flags.value("website-data-dir"); dir && !ORVSettings::setWebsiteDataFolder(*dir)) {
    std::fprintf(stderr, "orvane host: the website data folder \"%s\" is refused (an absolute path)\n",
                 dir->c_str());
    return 2;
  }
  if (flags.value("page-console-rate")) {
    long long rate = 0;
    if (!flags.integer("page-console-rate", ORVSettings::kDefaultPageConsoleRate, 1, kMostPageConsoleRate,
                       &rate, &error)) {
      std::fprintf(stderr, "orvane host: %s\n", error.c_str());
      return 2;
    }
    ORVSettings::setPageConsoleRate(rate);
  }
  std::unique_ptr<ORVToolkit> toolkit;
  if (webview == "gtk") {
    toolkit = ORVStartGtkToolkit(&error);
    if (!toolkit) {
      std::fprintf(stderr, "orvane host: --webview gtk needs a display (run under xvfb-run -a)\n");
      return 2;
    }
  } else if (webview == "qt") {
    toolkit = ORVStartQtToolkit("orvane host", &error);
    if (!toolkit) {
      std::fprintf(stderr, "orvane host: --webview qt: %s\n", error.c_str());
      return 2;
    }
  }

  std::shared_ptr<ORVEventLog> log;
  if (auto path = flags.value("events")) {
    FILE* out = std::fopen(path->c_str(), "w");
    if (!out) {
      std::fprintf(stderr, "orvane host: the events file \"%s\" cannot be written\n", path->c_str());
      return 2;
    }
    log = std::make_shared<ORVEventLog>(out, true);
  } else {
    log = std::make_shared<ORVEventLog>(stderr, false);
  }

  ORVToolPlatform::Options options;
  options.views = toolkit ? ORVToolPlatform::Views::Desktop : ORVToolPlatform::Views::Memory;
  if (toolkit) options.desktop = toolkit->createPlatform();
  if (auto dir = flags.value("keychain-dir")) {
    // The desktop platform's own file store, in the folder the host's setting names;
    // the Qt platform, which keeps none, gets the same store from the tool.
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(*dir, ignored).string();
    if (dir->empty() || !ORVLinuxSettings::setKeychainDirectory(absolute)) {
      std::fprintf(stderr, "orvane host: --keychain-dir needs a folder\n");
      return 2;
    }
    ORVLinuxSettings::setKeychainBackend(ORVLinuxSettings::KeychainBackend::File);
    if (webview == "qt") {
      options.keychain = ORVToolPlatform::Keychain::FileStore;
      options.keychainDirectory = absolute;
    }
  }
  options.applicationIdentifier = flags.value("app-id");
  auto platform = std::make_shared<ORVToolPlatform>(options);
  ORVPlatform::setCurrent(platform);

  auto threads = std::make_shared<ORVThreadKinds>();
  if (!threads->learnCompletionThread(platform->httpClient())) {
    std::fprintf(stderr, "orvane host: the HTTP client's thread did not start\n");
    return 1;
  }
  ORVMemoryViews* views = platform->memoryViews();
  auto loop = views ? std::make_shared<ORVMainLoop>(&views->mainQueue())
                    : std::make_shared<ORVMainLoop>(toolkit->loop());
  platform->setMainQueueWakeup([weak = std::weak_ptr<ORVMainLoop>(loop)] {
    if (auto alive = weak.lock()) alive->wake();
  });

  bool failed = false;
  {
    HostSession session(platform, log, threads, *loop, toolkit.get(), flags.has("strict"));
    loop->setAfterPump([&session] { session.writeViewEvents(); });
    LineReader input(loop);
    for (;;) {
      bool ended = false;
      if (std::optional<std::string> line = input.take(&ended)) {
        if (line->find_first_not_of(" \t") == std::string::npos) continue;
        loop->pumpOnce(0ms);
        std::string why;
        std::optional<ORVHostCommand> command = parseHostCommand(*line, &why);
        if (!command) {
          log->error(why);
          continue;
        }
        if (!session.run(*command)) break;
        loop->pumpOnce(0ms);
        continue;
      }
      if (ended) {
        session.finishInput();
        break;
      }
      loop->pumpOnce(50ms);
    }
    loop->setAfterPump(nullptr);
    failed = session.failed();
  }
  platform->setMainQueueWakeup(nullptr);
  // Any error event fails the run, so that a host's CI sees it; --strict makes a
  // non-zero status without "expect" one of them.
  if (failed || log->count("error") > 0) return 1;
  return 0;
}
