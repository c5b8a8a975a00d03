// `orvane host`: a scriptable host. It reads host calls as JSON lines on
// standard input, runs each on the engine's main thread in order, and writes
// every status, callback and (with the in-memory web view) web view
// operation as a JSON line to the events stream. It uses the real HTTP
// client, keychain and logger; only the web view is switchable: in memory,
// WebKitGTK or Qt WebEngine, each with the same commands and events.
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/linux/ORVLinuxSettings.h"
#include "orvane/testing/ORVMemoryViews.h"
#include "tools/orvane/ORVCommandLine.h"
#include "tools/orvane/ORVCommands.h"
#include "tools/orvane/ORVEventLog.h"
#include "tools/orvane/ORVHostScript.h"
#include "tools/orvane/ORVLifecycleEvents.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVThreadKinds.h"
#include "tools/orvane/ORVToolPlatform.h"
#include "tools/orvane/ORVToolkit.h"
#include "util/ORVMutex.h"

namespace {

using json = nlohmann::json;
// Events keep their members in the order written: "event" first.
using EventJson = nlohmann::ordered_json;
using namespace std::chrono_literals;

// How long the end of input waits for requests still in flight.
constexpr auto kEndOfInputGrace = 5s;
// The highest page console rate the flag takes: beyond it, no page is held back.
constexpr long long kMostPageConsoleRate = 1000000;
// The host's container view.
constexpr ORVRect kContainerBounds{0, 0, 800, 600};

// The host's delegate: every callback becomes one event, with the thread it came on.
class HostDelegate : public ORVGameEngineEventProtocol {
 public:
  HostDelegate(std::shared_ptr<ORVEventLog> log, std::shared_ptr<const ORVThreadKinds> threads)
      : log_(std::move(log)), threads_(std::move(threads)) {}

  void onMessage(const std::string& key, const std::string& message) override {
    log_->write(
        {{"event", "onMessage"}, {"key", key}, {"message", message}, {"thread", threads_->current()}});
  }
  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::optional<std::string>& reason) override {
    log_->write({{"event", "onSetOptionResult"},
                 {"operationId", operationId},
                 {"optionId", optionId},
                 {"result", result},
                 {"reason", reason ? EventJson(*reason) : EventJson()},
                 {"thread", threads_->current()}});
  }
  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                         const std::string& outOption) override {
    log_->write({{"event", "onGetOptionResult"},
                 {"operationId", operationId},
                 {"optionId", optionId},
                 {"result", result},
                 {"outOption", outOption},
                 {"thread", threads_->current()}});
  }

 private:
  const std::shared_ptr<ORVEventLog> log_;
  const std::shared_ptr<const ORVThreadKinds> threads_;
};

// The lines of standard input, read on a thread of their own that wakes the
// main loop for each. The thread may outlive the command (it stays blocked
// in a read until the process ends), so it holds what it touches.
class LineReader {
 public:
  explicit LineReader(std::weak_ptr<ORVMainLoop> loop) : state_(std::make_shared<State>()) {
    std::thread([state = state_, loop = std::move(loop)] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        {
          orv::MutexLock lock(&state->mutex);
          state->lines.push_back(line);
        }
        if (auto alive = loop.lock()) alive->wake();
      }
      {
        orv::MutexLock lock(&state->mutex);
        state->ended = true;
      }
      if (auto alive = loop.lock()) alive->wake();
    }).detach();
  }

  // The next line, or none; `ended` tells whether input has ended and every line was taken.
  std::optional<std::string> take(bool* ended) {
    orv::MutexLock lock(&state_->mutex);
    *ended = state_->lines.empty() && state_->ended;
    if (state_->lines.empty()) return std::nullopt;
    std::string line = std::move(state_->lines.front());
    state_->lines.pop_front();
    return line;
  }

 private:
  struct State {
    orv::Mutex mutex;
    std::deque<std::string> lines ORV_GUARDED_BY(mutex);
    bool ended ORV_GUARDED_BY(mutex) = false;
  };
  std::shared_ptr<State> state_;
};

EventJson frameOf(const ORVRect& rect) {
  EventJson frame = EventJson::array();
  for (double value : {rect.x, rect.y, rect.width, rect.height}) {
    if (std::nearbyint(value) == value && std::fabs(value) < 9e15) {
      frame.push_back(static_cast<int64_t>(value));
    } else {
      frame.push_back(value);
    }
  }
  return frame;
}

std::optional<std::string> textOf(const json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

class HostSession {
 public:
  // `toolkit` shows the real web views; none with the in-memory views.
  HostSession(std::shared_ptr<ORVToolPlatform> platform, std::shared_ptr<ORVEventLog> log,
              std::shared_ptr<const ORVThreadKinds> threads, ORVMainLoop& loop, ORVToolkit* toolkit,
              bool strict)
      : platform_(std::move(platform)),
        log_(std::move(log)),
        threads_(std::move(threads)),
        loop_(loop),
        toolkit_(toolkit),
        strict_(strict) {}

  // Runs one command; answers false when the host is to stop.
  bool run(const ORVHostCommand& command);
  // Writes the in-memory web view's operations made since the last call.
  void writeViewEvents();
  // End of input: lets requests in flight end (for a few seconds at most).
  void finishInput();
  // Whether a command answered another status than its "expect".
  bool failed() const { return failed_; }

 private:
  using Kind = ORVHostCommand::Kind;
  OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }
  void status(const ORVHostCommand& command, int64_t value) {
    log_->write({{"event", "status"}, {"cmd", command.name}, {"status", value}});
    if (command.expect && value != *command.expect) {
      failed_ = true;
      log_->error(command.name + " answered " + std::to_string(value) + ", not the expected " +
                  std::to_string(*command.expect));
    } else if (strict_ && !command.expect && value != 0) {
      log_->error(command.name + " answered " + std::to_string(value) +
                  " (give \"expect\" when the script means it)");
    }
  }
  std::shared_ptr<ORVGameEngineEventProtocol> delegate() {
    if (!delegate_) delegate_ = std::make_shared<HostDelegate>(log_, threads_);
    return delegate_;
  }
  // The host's lifecycle delegate: every event of the game's life as a "lifecycle" event.
  std::shared_ptr<ORVGameLifecycleDelegate> lifecycle() {
    if (!lifecycle_) {
      lifecycle_ = std::make_shared<ORVLifecycleRecorder>(
          threads_, [log = log_](const ORVLifecycleEvent& event) { log->write(event.toJson()); });
    }
    return lifecycle_;
  }
  std::shared_ptr<ORVLogConfig> logConfigOf(const ORVHostLogConfigSpec& spec) {
    auto config = std::make_shared<ORVLogConfig>();
    if (spec.filePath) config->setFilePath(*spec.filePath);
    if (spec.fileSizeInKB) config->setFileSizeInKB(static_cast<ORVInteger>(*spec.fileSizeInKB));
    if (spec.level) config->setLevel(static_cast<ORVUInteger>(*spec.level));
    return config;
  }
  std::shared_ptr<ORVView> container();
  ORVMemoryViews* memoryOnly(const ORVHostCommand& command) {
    ORVMemoryViews* views = platform_->memoryViews();
    if (!views) log_->error("\"" + command.name + "\" needs the memory web view (--webview memory)");
    return views;
  }
  void set(const ORVHostCommand& command);
  void post(const ORVHostCommand& command);

  const std::shared_ptr<ORVToolPlatform> platform_;
  const std::shared_ptr<ORVEventLog> log_;
  const std::shared_ptr<const ORVThreadKinds> threads_;
  ORVMainLoop& loop_;
  ORVToolkit* const toolkit_;

  // The host's own records, shared with the engine.
  std::shared_ptr<ORVGameContext> context_;
  std::shared_ptr<ORVGameOptions> options_;
  std::shared_ptr<ORVLogConfig> logconfig_;
  std::shared_ptr<ORVGameEngineEventProtocol> delegate_;
  std::shared_ptr<ORVGameLifecycleDelegate> lifecycle_;
  std::shared_ptr<ORVView> container_;
  std::shared_ptr<ORVMemoryView> memoryContainer_;
  // --strict: a non-zero status without "expect" is an error too.
  const bool strict_;
  bool failed_ = false;
  std::unique_ptr<ORVToolWindow> window_;
  size_t viewEventsWritten_ = 0;
};

std::shared_ptr<ORVView> HostSession::container() {
  if (container_) return container_;
  if (ORVMemoryViews* views = platform_->memoryViews()) {
    memoryContainer_ = views->createContainer(kContainerBounds);
    container_ = memoryContainer_;
    return container_;
  }
  window_ = toolkit_->showWindow("orvane host", static_cast<int>(kContainerBounds.width),
                                 static_cast<int>(kContainerBounds.height));
  if (!window_) return nullptr;
  container_ = window_->container();
  loop_.runUntil([&] { return container_->bounds().width > 0; }, 5s);
  return container_;
}

bool HostSession::run(const ORVHostCommand& command) {
  switch (command.kind) {
    case Kind::Setup: {
      std::shared_ptr<ORVGameContext> context;
      if (command.context) {
        const ORVHostContextSpec& spec = *command.context;
        context = std::make_shared<ORVGameContext>();
        context->setAppId(spec.appId);
        context->setUid(spec.uid);
        context->setNaloToken(spec.naloToken);
        if (spec.delegate) context->setDelegate(delegate());
        if (spec.lifecycle) context->setLifecycleDelegate(lifecycle());
        if (spec.logconfig) {
          logconfig_ = logConfigOf(*spec.logconfig);
          context->setLogconfig(logconfig_);
        }
        context_ = context;
      }
      status(command, engine().setupEngineWithGameContext(context));
      return true;
    }
    case Kind::Set:
      set(command);
      return true;
    case Kind::DropDelegate:
      delegate_.reset();
      lifecycle_.reset();
      return true;
    case Kind::RenewToken:
      status(command, engine().renewToken(command.token));
      return true;
    case Kind::Load: {
      std::shared_ptr<ORVGameOptions> options;
      if (command.options) {
        const ORVHostOptionsSpec& spec = *command.options;
        options = std::make_shared<ORVGameOptions>();
        options->setGameId(spec.gameId);
        options->setRoomId(spec.roomId);
        options->setUserId(spec.userId);
        options->setRole(spec.role);
        options->setLanguage(spec.language);
        options->setOptions(spec.options);
        options_ = options;
      }
      std::shared_ptr<ORVView> view = command.view ? container() : nullptr;
      if (command.view && !view) {
        log_->error("no container view could be made (no display?)");
        return true;
      }
      status(command, engine().loadGameWithOptions(options, view));
      return true;
    }
    case Kind::SetOption:
      status(command,
             engine().setOptionWithOperationId(command.operationId, command.optionId, command.args));
      return true;
    case Kind::GetOption:
      status(command,
             engine().getOptionWithOperationId(command.operationId, command.optionId, command.args));
      return true;
    case Kind::LeaveGame:
      status(command, engine().leaveGame());
      return true;
    case Kind::Destroy:
      status(command, engine().destroy());
      return true;
    case Kind::ReloadGame:
      status(command, engine().reloadGame());
      return true;
    case Kind::Post:
      post(command);
      return true;
    case Kind::Resize:
      if (!memoryOnly(command)) return true;
      if (!memoryContainer_) {
        log_->error("no container to resize: load with \"view\": true first");
        return true;
      }
      memoryContainer_->setBounds({0, 0, command.width, command.height});
      return true;
    case Kind::FailNextEval:
      if (ORVMemoryViews* views = memoryOnly(command)) views->failNextEvaluation(command.evalError);
      return true;
    case Kind::Wait:
      loop_.runFor(std::chrono::milliseconds(command.ms));
      return true;
    case Kind::WaitFor: {
      auto enough = [&] { return log_->count(command.event) >= static_cast<size_t>(command.count); };
      if (!loop_.runUntil(enough, std::chrono::milliseconds(command.ms))) {
        log_->error("waitFor " + command.event + ": " + std::to_string(log_->count(command.event)) + " of " +
                    std::to_string(command.count) + " after " + std::to_string(command.ms) + " ms");
      }
      return true;
    }
    case Kind::Quit:
      loop_.pumpOnce(0ms);
      return false;
  }
  return true;
}

void HostSession::set(const ORVHostCommand& command) {
  const std::string& field = command.field;
  const json& value = command.value;
  if (command.record == "context") {
    if (!context_) return log_->error("no context record: run setup with a context first");
    if (field == "appId") context_->setAppId(textOf(value));
    if (field == "uid") context_->setUid(textOf(value));
    if (field == "naloToken") context_->setNaloToken(textOf(value));
    if (field == "delegate") {
      context_->setDelegate(value.get<bool>() ? delegate() : std::weak_ptr<ORVGameEngineEventProtocol>());
    }
    if (field == "lifecycle") {
      context_->setLifecycleDelegate(value.get<bool>() ? lifecycle()
                                                       : std::weak_ptr<ORVGameLifecycleDelegate>());
    }
    if (field == "logconfig") {
      if (value.is_null()) {
        context_->setLogconfig(nullptr);
      } else {
        ORVHostLogConfigSpec spec;
        if (auto path = value.find("filePath"); path != value.end() && path->is_string())
          spec.filePath = *path;
        if (auto size = value.find("fileSizeInKB"); size != value.end() && size->is_number_integer())
          spec.fileSizeInKB = size->get<int64_t>();
        if (auto level = value.find("level"); level != value.end() && level->is_number_integer())
          spec.level = level->get<uint64_t>();
        logconfig_ = logConfigOf(spec);
        context_->setLogconfig(logconfig_);
      }
    }
  } else if (command.record == "options") {
    if (!options_) return log_->error("no options record: load with options first");
    if (field == "gameId") options_->setGameId(textOf(value));
    if (field == "roomId") options_->setRoomId(textOf(value));
    if (field == "userId") options_->setUserId(textOf(value));
    if (field == "role") options_->setRole(textOf(value));
    if (field == "language") options_->setLanguage(textOf(value));
    if (field == "options") options_->setOptions(textOf(value));
  } else {
    if (!logconfig_) return log_->error("no logconfig record: run setup with a logconfig first");
    if (field == "filePath") logconfig_->setFilePath(value.get<std::string>());
    if (field == "fileSizeInKB") logconfig_->setFileSizeInKB(static_cast<ORVInteger>(value.get<int64_t>()));
    if (field == "level") logconfig_->setLevel(static_cast<ORVUInteger>(value.get<int64_t>()));
  }
}

void HostSession::post(const ORVHostCommand& command) {
  if (!memoryOnly(command)) return;
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  if (!webView) return log_->error("no web view to post from: no game is shown");
  std::optional<ORVScriptValue> body;
  if (command.body) {
    body = ORVScriptValue::fromJsonText(command.body->dump(-1, ' ', false, json::error_handler_t::replace));
  }
  if (!webView->postMessage(command.channel, body)) {
    log_->error("the page has no handler for the channel \"" + command.channel + "\"");
  }
}

void HostSession::writeViewEvents() {
  ORVMemoryViews* views = platform_->memoryViews();
  if (!views) return;
  std::vector<ORVMemoryViewEvent> events = views->events();
  for (; viewEventsWritten_ < events.size(); ++viewEventsWritten_) {
    const ORVMemoryViewEvent& event = events[viewEventsWritten_];
    using ViewKind = ORVMemoryViewEvent::Kind;
    switch (event.kind) {
      case ViewKind::CreateWebView:
        log_->write({{"event", "webview"}, {"op", "create"}, {"frame", frameOf(event.rect)}});
        break;
      case ViewKind::SetFrame:
        log_->write({{"event", "webview"}, {"op", "frame"}, {"frame", frameOf(event.rect)}});
        break;
      case ViewKind::LoadRequest:
        log_->write({{"event", "webview"}, {"op", "load"}, {"url", event.text}});
        break;
      case ViewKind::EvaluateJavaScript:
        log_->write({{"event", "webview"}, {"op", "evaluate"}, {"script", event.text}});
        break;
      case ViewKind::RemoveFromSuperview:
        log_->write({{"event", "webview"}, {"op", "remove"}});
        break;
      default:
        break;
    }
  }
}

void HostSession::finishInput() {
  ORVMemoryViews* views = platform_->memoryViews();
  loop_.runUntil(
      [&] {
        return platform_->requestsInFlight() == 0 && (!views || views->mainQueue().pendingCount() == 0);
      },
      kEndOfInputGrace);
  loop_.pumpOnce(0ms);
}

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
