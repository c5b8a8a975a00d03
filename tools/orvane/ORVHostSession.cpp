// The host commands on the engine, the host's records, and the in-memory web
// view's operations as event lines.
#include "tools/orvane/ORVHostSession.h"

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tools/orvane/ORVHostDelegate.h"
#include "tools/orvane/ORVLifecycleEvents.h"

namespace orvhost {

namespace {

using json = nlohmann::json;
// Events keep their members in the order written: "event" first.
using EventJson = nlohmann::ordered_json;
using namespace std::chrono_literals;

// How long the end of input waits for requests still in flight.
constexpr auto kEndOfInputGrace = 5s;
// The host's container view.
constexpr ORVRect kContainerBounds{0, 0, 800, 600};

// Turns a rectangle into [x, y, width, height]. nlohmann writes a double with a fraction part, so
// a whole value goes in as an integer: 800.0 becomes 800, while 12.5 stays a double.
EventJson frameOf(const ORVRect& rect) {
  EventJson frame = EventJson::array();
  for (double value : {rect.x, rect.y, rect.width, rect.height}) {
    // The bound lies below 2^53, where every whole double is exact, and well inside int64_t, so
    // the cast is defined. NaN fails the first test and infinity the second; both stay doubles.
    if (std::nearbyint(value) == value && std::fabs(value) < 9e15) {
      frame.push_back(static_cast<int64_t>(value));
    } else {
      frame.push_back(value);
    }
  }
  return frame;
}

// A null, like any value that is not a string, gives none, which is how set() clears a text member
// of a record.
std::optional<std::string> textOf(const json& value) {
  return value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
}

}  // namespace

// The session keeps `loop` by reference and `toolkit` as a plain pointer, so both must outlive it.
// The other objects are shared.
HostSession::HostSession(std::shared_ptr<ORVToolPlatform> platform, std::shared_ptr<ORVEventLog> log,
                         std::shared_ptr<const ORVThreadKinds> threads, ORVMainLoop& loop,
                         ORVToolkit* toolkit, bool strict)
    : platform_(std::move(platform)),
      log_(std::move(log)),
      threads_(std::move(threads)),
      loop_(loop),
      toolkit_(toolkit),
      strict_(strict) {}

// The event line is written before the check, so the log shows the real answer even when it is the
// wrong one.
void HostSession::status(const ORVHostCommand& command, int64_t value) {
  log_->write({{"event", "status"}, {"cmd", command.name}, {"status", value}});
  // With "expect" 0 and an answer of 3, failed_ is set and stays set for the rest of the session.
  if (command.expect && value != *command.expect) {
    failed_ = true;
    log_->error(command.name + " answered " + std::to_string(value) + ", not the expected " +
                std::to_string(*command.expect));
  } else if (strict_ && !command.expect && value != 0) {
    // Reached only under strict_ for a non-zero answer without "expect"; it writes an error line
    // but leaves failed_ alone.
    log_->error(command.name + " answered " + std::to_string(value) +
                " (give \"expect\" when the script means it)");
  }
}

// Made on first use and then reused, until DropDelegate resets it; the next request after that
// makes a new one.
std::shared_ptr<ORVGameEngineEventProtocol> HostSession::delegate() {
  if (!delegate_) delegate_ = std::make_shared<HostDelegate>(log_, threads_);
  return delegate_;
}

std::shared_ptr<ORVGameLifecycleDelegate> HostSession::lifecycle() {
  if (!lifecycle_) {
    // The listener holds its own share of the log rather than a pointer to the session, so the
    // recorder can still write if something keeps it longer than the session.
    lifecycle_ = std::make_shared<ORVLifecycleRecorder>(
        threads_, [log = log_](const ORVLifecycleEvent& event) { log->write(event.toJson()); });
  }
  return lifecycle_;
}

// Only the members present in `spec` are set, so the others keep what the ORVLogConfig constructor
// gave them.
std::shared_ptr<ORVLogConfig> HostSession::logConfigOf(const ORVHostLogConfigSpec& spec) {
  auto config = std::make_shared<ORVLogConfig>();
  if (spec.filePath) config->setFilePath(*spec.filePath);
  if (spec.fileSizeInKB) config->setFileSizeInKB(static_cast<ORVInteger>(*spec.fileSizeInKB));
  if (spec.level) config->setLevel(static_cast<ORVUInteger>(*spec.level));
  return config;
}

// Answers null after writing the error line, so a caller only has to stop and need not report
// anything itself.
ORVMemoryViews* HostSession::memoryOnly(const ORVHostCommand& command) {
  ORVMemoryViews* views = platform_->memoryViews();
  if (!views) log_->error("\"" + command.name + "\" needs the memory web view (--webview memory)");
  return views;
}

// Makes the container view once and hands out the same one afterwards. A null answer is not
// remembered, so the next load that asks for a view tries again.
std::shared_ptr<ORVView> HostSession::container() {
  if (container_) return container_;
  if (ORVMemoryViews* views = platform_->memoryViews()) {
    // Kept under both types: container_ for the engine, and memoryContainer_ because Resize needs
    // the memory view's setBounds().
    memoryContainer_ = views->createContainer(kContainerBounds);
    container_ = memoryContainer_;
    return container_;
  }
  // toolkit_ is used unchecked: a session whose platform has no memory views must have been given
  // one.
  window_ = toolkit_->showWindow("orvane host", static_cast<int>(kContainerBounds.width),
                                 static_cast<int>(kContainerBounds.height));
  if (!window_) return nullptr;
  container_ = window_->container();
  // Turns the loop until the container has a width, for 5 s at most. The outcome is not looked at,
  // so after a time-out the container is returned with whatever bounds it has.
  loop_.runUntil([&] { return container_->bounds().width > 0; }, 5s);
  return container_;
}

// Runs one parsed command to its end on the calling thread. Trouble with a command goes to the log
// and still answers true, so the script carries on; Quit alone answers false.
bool HostSession::run(const ORVHostCommand& command) {
  switch (command.kind) {
    case Kind::Setup: {
      // Stays null when the command has no context, and the engine is then given null. context_
      // keeps the record of an earlier setup in that case, so a later `set` still changes that
      // one.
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
          // Kept in the session as well, so that a later `set` on "logconfig" changes the very
          // object the context holds.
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
      // The session's own references are what keep both delegates alive for a context that refers
      // to them weakly. Resetting them here lets a script see how the engine behaves once its
      // host's delegates are gone.
      delegate_.reset();
      lifecycle_.reset();
      return true;
    case Kind::RenewToken:
      status(command, engine().renewToken(command.token));
      return true;
    case Kind::Load: {
      // Null when the command has no options; options_ then still points to the record of the last
      // load that had some.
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
      // A view that was asked for but could not be made ends the command here: the engine is not
      // called, and no status event is written.
      if (command.view && !view) {
        log_->error("no container view could be made (no display?)");
        return true;
      }
      status(command, engine().loadGameWithOptions(options, view));
      return true;
    }
    case Kind::SetOption:
      status(command, engine().setOptionWithOperationId(command.operationId, command.optionId, command.args));
      return true;
    case Kind::GetOption:
      status(command, engine().getOptionWithOperationId(command.operationId, command.optionId, command.args));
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
      // Asked first, so that a run on real web views gets the error about the memory web view and
      // not the one about a missing container.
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
      // Turns the loop for the whole time instead of sleeping, so the engine's main-thread work
      // goes on during the wait.
      loop_.runFor(std::chrono::milliseconds(command.ms));
      return true;
    case Kind::WaitFor: {
      // Counts the events of that name in the whole log, not just those written since this command
      // began. With "count" 2 and one such event already written, a single further one is enough.
      auto enough = [&] { return log_->count(command.event) >= static_cast<size_t>(command.count); };
      if (!loop_.runUntil(enough, std::chrono::milliseconds(command.ms))) {
        log_->error("waitFor " + command.event + ": " + std::to_string(log_->count(command.event)) + " of " +
                    std::to_string(command.count) + " after " + std::to_string(command.ms) + " ms");
      }
      return true;
    }
    case Kind::Quit:
      // One last turn of the loop, with a wait of zero, before the false answer stops the host.
      loop_.pumpOnce(0ms);
      return false;
  }
  return true;
}

// Changes a record in place. The engine was handed these same objects, so no new setup or load is
// made here. The conversions rely on parseHostCommand() having checked the field name and the
// value's type: get<bool>() on another type would throw.
void HostSession::set(const ORVHostCommand& command) {
  const std::string& field = command.field;
  const json& value = command.value;
  if (command.record == "context") {
    if (!context_) return log_->error("no context record: run setup with a context first");
    if (field == "appId") context_->setAppId(textOf(value));
    if (field == "uid") context_->setUid(textOf(value));
    if (field == "naloToken") context_->setNaloToken(textOf(value));
    if (field == "delegate") {
      // Both branches become a weak pointer. False passes an empty one, which detaches the
      // delegate from the context while delegate_ itself stays for later use.
      context_->setDelegate(value.get<bool>() ? delegate() : std::weak_ptr<ORVGameEngineEventProtocol>());
    }
    if (field == "lifecycle") {
      context_->setLifecycleDelegate(value.get<bool>() ? lifecycle()
                                                       : std::weak_ptr<ORVGameLifecycleDelegate>());
    }
    if (field == "logconfig") {
      if (value.is_null()) {
        // Detaches the configuration from the context only; logconfig_ still points to the last
        // one made.
        context_->setLogconfig(nullptr);
      } else {
        // A new configuration replaces the old one as a whole: a member left out of the value
        // returns to its default instead of keeping its earlier setting.
        ORVHostLogConfigSpec spec;
        if (auto path = value.find("filePath"); path != value.end() && path->is_string())
          spec.filePath = *path;
        if (auto size = value.find("fileSizeInKB"); size != value.end() && size->is_number_integer())
          spec.fileSizeInKB = size->get<int64_t>();
        if (auto level = value.find("level"); level != value.end() && level->is_number_integer())
          spec.level = level->get<uint64_t>();
        logconfig_ = logConfigOf(spec);
        // logconfig_ was moved to the new object just above, so later "logconfig" sets reach what
        // the context now holds.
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
    // The remaining record name is "logconfig". Its fields take no null, unlike the texts of the
    // other two records.
    if (!logconfig_) return log_->error("no logconfig record: run setup with a logconfig first");
    if (field == "filePath") logconfig_->setFilePath(value.get<std::string>());
    if (field == "fileSizeInKB") logconfig_->setFileSizeInKB(static_cast<ORVInteger>(value.get<int64_t>()));
    if (field == "level") logconfig_->setLevel(static_cast<ORVUInteger>(value.get<int64_t>()));
  }
}

// Plays the page's part: delivers a message to the engine's current web view as if a script on the
// page had posted it.
void HostSession::post(const ORVHostCommand& command) {
  if (!memoryOnly(command)) return;
  // The cast gives null both when the engine has no web view and when it has one of another type.
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  if (!webView) return log_->error("no web view to post from: no game is shown");
  std::optional<ORVScriptValue> body;
  if (command.body) {
    // Passes through compact JSON text to get the engine's own value type. The `replace` handler
    // puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
    body = ORVScriptValue::fromJsonText(command.body->dump(-1, ' ', false, json::error_handler_t::replace));
  }
  if (!webView->postMessage(command.channel, body)) {
    log_->error("the page has no handler for the channel \"" + command.channel + "\"");
  }
}

// viewEventsWritten_ is the index of the first operation not yet written. If it is 3 and the list
// now has 5, entries 3 and 4 are written and it ends at 5. This relies on the list only growing at
// its end.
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
      // Other kinds get no line, but the index still moves past them, so they are not looked at
      // again.
      default:
        break;
    }
  }
}

void HostSession::finishInput() {
  ORVMemoryViews* views = platform_->memoryViews();
  // Both conditions must hold at once, since a request that has ended may have left work on the
  // main queue. With real web views only the requests count.
  loop_.runUntil(
      [&] {
        return platform_->requestsInFlight() == 0 && (!views || views->mainQueue().pendingCount() == 0);
      },
      kEndOfInputGrace);
  // Runs after a time-out as well, giving work that is already due one more turn.
  loop_.pumpOnce(0ms);
}

}  // namespace orvhost
