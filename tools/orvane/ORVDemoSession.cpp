// The demo's engine session: the embedded service, the private platform,
// the set-up, and the host calls of one game session.
#include "tools/orvane/ORVDemoSession.h"

#include <cinttypes>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>

#include "orvane/ORVSettings.h"
#include "tools/orvane/ORVGamesFolder.h"
#include "tools/orvane/ORVThreadKinds.h"
#include "tools/orvane/ORVToolPlatform.h"
#include "tools/service/ORVGameService.h"

namespace {

// Counted in bytes and applied to printed text only. The recorded event keeps its full text.
constexpr size_t kLongestShownText = 400;

// A missing text prints as "(none)", which keeps it apart from an empty one, which prints as
// nothing. A text of exactly 400 bytes is printed whole, while one of 401 becomes its first 400
// bytes and "...".
std::string shown(const std::optional<std::string>& text) {
  if (!text) return "(none)";
  if (text->size() <= kLongestShownText) return *text;
  return text->substr(0, kLongestShownText) + "...";
}

// A token of the run's own: the service accepts it, nothing prints it.
std::string freshToken() {
  std::random_device random;
  std::string token = "demo-";
  static constexpr char kHex[] = "0123456789abcdef";
  // Each round keeps the low four bits of a fresh random value, so the index stays within the 16
  // digits: 0x2b & 15 is 11, which picks 'b'. The result is "demo-" and 32 hex digits, 37
  // characters in all.
  for (int i = 0; i < 32; ++i) token += kHex[random() & 15];
  return token;
}

}  // namespace

std::string ORVDemoEvent::describe() const {
  std::string line;
  // The switch has no default, so a new Kind needs its own case here; without one the line would
  // hold nothing but the thread.
  switch (kind) {
    case Kind::Message:
      line = "onMessage(" + id + ", " + shown(text) + ")";
      break;
    case Kind::SetOptionResult:
      // An event with id 101, option "x", result true and no reason reads "onSetOptionResult(101,
      // x, true, (none)) on the main thread".
      line = "onSetOptionResult(" + std::to_string(operationId) + ", " + id + ", " +
             (result ? "true" : "false") + ", " + shown(text) + ")";
      break;
    case Kind::GetOptionResult:
      line = "onGetOptionResult(" + std::to_string(operationId) + ", " + id + ", " +
             (result ? "true" : "false") + ", " + shown(text) + ")";
      break;
    case Kind::Lifecycle:
      line = "lifecycle " + text.value_or(id);
      break;
  }
  return line + " on the " + thread + " thread";
}

// Members are built in the order the header declares them, so threads_ copies the pointer before
// lifecycle_ moves from it. lifecycle_ is declared last because its callback reaches the mutex and
// event list through `this`: they exist before it is built and outlive it on destruction.
ORVDemoDelegate::ORVDemoDelegate(std::shared_ptr<const ORVThreadKinds> threads)
    : threads_(threads),
      lifecycle_(std::move(threads), [this](const ORVLifecycleEvent& event) { recordLifecycle(event); }) {}

void ORVDemoDelegate::recordLifecycle(const ORVLifecycleEvent& event) {
  if (event.name == "page_console" && event.members.value("kind", "") == "error") {
    std::string error = event.members.value("message", "") + " (" + event.members.value("source", "") + ":" +
                        std::to_string(event.members.value("line", int64_t{0})) + ":" +
                        std::to_string(event.members.value("column", int64_t{0})) + ")";
    // The lock ends with this block because record() below takes the same mutex.
    orv::MutexLock lock(&mutex_);
    lastPageError_ = std::move(error);
  }
  ORVDemoEvent recorded;
  recorded.kind = ORVDemoEvent::Kind::Lifecycle;
  recorded.id = event.name;
  recorded.text = event.describe();
  record(std::move(recorded));
}

std::optional<std::string> ORVDemoDelegate::lastPageError() const {
  orv::MutexLock lock(&mutex_);
  return lastPageError_;
}

void ORVDemoDelegate::onMessage(const std::string& key, const std::string& message) {
  ORVDemoEvent event;
  event.kind = ORVDemoEvent::Kind::Message;
  event.id = key;
  event.text = message;
  record(std::move(event));
}

void ORVDemoDelegate::onSetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                                        const std::optional<std::string>& reason) {
  ORVDemoEvent event;
  event.kind = ORVDemoEvent::Kind::SetOptionResult;
  event.operationId = operationId;
  event.id = optionId;
  event.result = result;
  event.text = reason;
  record(std::move(event));
}

void ORVDemoDelegate::onGetOptionResult(int64_t operationId, const std::string& optionId, bool result,
                                        const std::string& outOption) {
  ORVDemoEvent event;
  event.kind = ORVDemoEvent::Kind::GetOptionResult;
  event.operationId = operationId;
  event.id = optionId;
  event.result = result;
  // The out option is a plain string, so text is set even when it is empty or the call failed.
  event.text = outOption;
  record(std::move(event));
}

// All callbacks end here. The thread kind has to be read on the calling thread, before anything is
// handed on. The listener is copied under the lock and called after it is released, so it may
// itself call events(), find() or setListener() without deadlocking.
void ORVDemoDelegate::record(ORVDemoEvent event) {
  event.thread = threads_->current();
  std::function<void(const ORVDemoEvent&)> listener;
  {
    orv::MutexLock lock(&mutex_);
    events_.push_back(event);
    listener = listener_;
  }
  if (listener) listener(event);
}

// An empty function turns reporting off while recording goes on. A callback that has already
// copied the old listener may still call it after this returns, so what the listener captures must
// live long enough for that.
void ORVDemoDelegate::setListener(std::function<void(const ORVDemoEvent&)> listener) {
  orv::MutexLock lock(&mutex_);
  listener_ = std::move(listener);
}

std::vector<ORVDemoEvent> ORVDemoDelegate::events() const {
  orv::MutexLock lock(&mutex_);
  return events_;
}

// Take size() before a host call and pass it as `from` to search only what came later: with 5
// events recorded, the search starts at index 5, the sixth. Events are never removed, so such a
// position stays valid. `match` runs with the mutex held and must not call back into this
// delegate.
std::optional<ORVDemoEvent> ORVDemoDelegate::find(
    size_t from, const std::function<bool(const ORVDemoEvent&)>& match) const {
  orv::MutexLock lock(&mutex_);
  for (size_t i = from; i < events_.size(); ++i) {
    if (match(events_[i])) return events_[i];
  }
  return std::nullopt;
}

size_t ORVDemoDelegate::size() const {
  orv::MutexLock lock(&mutex_);
  return events_.size();
}

ORVDemoSession::ORVDemoSession(Config config) : config_(std::move(config)) {}

ORVDemoSession::~ORVDemoSession() {
  // service_ is null when start() was never called or failed at the folder; after a later failure
  // the service is stopped here too.
  if (service_) service_->stop();
}

bool ORVDemoSession::start(std::string* error) {
  std::error_code ec;
  // A folder that already exists is no error, so a run can reuse its output folder.
  std::filesystem::create_directories(config_.outDirectory, ec);
  if (ec) {
    *error = "the folder " + config_.outDirectory + " cannot be made: " + ec.message();
    return false;
  }
  // The same token goes to the service's accepted list and into the engine context below; the two
  // must match for the engine's requests to be accepted.
  const std::string token = freshToken();
  ORVGameServiceConfig serviceConfig;
  serviceConfig.gamesDirectory = config_.gamesDirectory;
  // The bridge for a folder of games that holds none of its own.
  serviceConfig.bridgeScriptPath = ORVBridgeScriptPath();
  serviceConfig.tokens = {token};
  serviceConfig.printAddress = false;
  service_ = std::make_unique<ORVGameService>(serviceConfig);
  if (!service_->start(error)) return false;

  // The demo's own keychain and identity: it never touches the user's keyring.
  ORVToolPlatform::Options options;
  options.keychain = ORVToolPlatform::Keychain::FileStore;
  options.keychainDirectory = config_.outDirectory + "/keychain";
  options.applicationIdentifier = "com.orvane.demo";
  options.desktop = config_.desktop;
  platform_ = std::make_shared<ORVToolPlatform>(options);
  // The platform is installed before the engine is set up, so that setup finds the demo's keychain
  // and identity.
  ORVPlatform::setCurrent(platform_);
  threads_ = std::make_shared<ORVThreadKinds>();
  // Learned before the delegate exists, since record() labels each event's thread through these
  // kinds.
  if (!threads_->learnCompletionThread(platform_->httpClient())) {
    *error = "the HTTP client's thread did not start";
    return false;
  }
  // This only names the endpoint; useTestEndpoint() makes the switch, so callers run it before
  // join().
  if (!ORVSettings::setTestEndpoint(service_->origin())) {
    *error = "the engine refuses the service's address " + service_->origin() + " as its test endpoint";
    return false;
  }

  delegate_ = std::make_shared<ORVDemoDelegate>(threads_);
  context_ = std::make_shared<ORVGameContext>();
  context_->setAppId(std::string("orvane-demo"));
  context_->setUid(std::string("demo-host"));
  context_->setNaloToken(token);
  context_->setDelegate(delegate_);
  // The lifecycle delegate lives as long as the demo's delegate that records its events.
  context_->setLifecycleDelegate(
      std::shared_ptr<ORVGameLifecycleDelegate>(delegate_, &delegate_->lifecycle()));
  logFilePath_ = config_.outDirectory + "/OrvaneGame.log";
  context_->setLogconfig(std::make_shared<ORVLogConfig>(logFilePath_, 1024, config_.logLevel));
  int64_t status = noted("setupEngineWithGameContext(context)",
                         OrvaneGameEngine::sharedInstance().setupEngineWithGameContext(context_));
  if (status != ORVStatusOK) {
    *error = "setupEngineWithGameContext answered " + std::to_string(status);
    return false;
  }
  return true;
}

// Arguments are evaluated before the body runs, so the note comes after the engine call has
// returned. A callback fired inside that call is therefore reported ahead of the call's own note.
int64_t ORVDemoSession::noted(const std::string& call, int64_t status) {
  if (note_) note_(call + " = " + std::to_string(status));
  return status;
}

int64_t ORVDemoSession::useTestEndpoint() {
  return noted(std::string("setOptionWithOperationId(") + std::to_string(nextOperationId()) + ", " +
                   ORVOptionIDSetEnv + ", true)",
               OrvaneGameEngine::sharedInstance().setOptionWithOperationId(
                   lastOperationId_, ORVOptionIDSetEnv, std::string("true")));
}

int64_t ORVDemoSession::join(const std::string& gameId, std::shared_ptr<ORVView> container) {
  // Each join builds new options, so it picks up the language set last and leaves the object of an
  // earlier join untouched.
  options_ = std::make_shared<ORVGameOptions>();
  options_->setGameId(gameId);
  options_->setRoomId(roomId_);
  options_->setUserId(userId_);
  options_->setRole(std::string("player"));
  options_->setLanguage(language_);
  options_->setOptions(std::string(R"({"source":"orvane-demo"})"));
  return noted("loadGameWithOptions(" + gameId + " in room " + roomId_ + ", container)",
               OrvaneGameEngine::sharedInstance().loadGameWithOptions(options_, std::move(container)));
}

int64_t ORVDemoSession::sendGift(int64_t operationId, const std::string& gift, int count) {
  // The library sorts object keys, so gift "rose" with count 3 becomes {"count":3,"gift":"rose"}.
  std::string args = nlohmann::json({{"gift", gift}, {"count", count}}).dump();
  return noted(
      "setOptionWithOperationId(" + std::to_string(operationId) + ", SEND_GIFT, " + args + ")",
      OrvaneGameEngine::sharedInstance().setOptionWithOperationId(operationId, ORVOptionIDSendGift, args));
}

int64_t ORVDemoSession::sendBarrage(int64_t operationId, const std::string& text) {
  // Barrage text is free input. The replace handler turns invalid UTF-8 into U+FFFD, where the
  // default one would throw.
  std::string args =
      nlohmann::json({{"text", text}}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return noted(
      "setOptionWithOperationId(" + std::to_string(operationId) + ", SEND_BARRAGE, " + args + ")",
      OrvaneGameEngine::sharedInstance().setOptionWithOperationId(operationId, ORVOptionIDSendBarrage, args));
}

// argsJson is passed on as it stands, without parsing, so the caller must supply well-formed JSON.
int64_t ORVDemoSession::setPageOption(int64_t operationId, const std::string& optionId,
                                      const std::string& argsJson) {
  return noted(
      "setOptionWithOperationId(" + std::to_string(operationId) + ", " + optionId + ", " + argsJson + ")",
      OrvaneGameEngine::sharedInstance().setOptionWithOperationId(operationId, optionId, argsJson));
}

int64_t ORVDemoSession::fetchGameList(int64_t operationId) {
  // Always asks for the first page, at most 20 games.
  std::string args = nlohmann::json({{"page", 1}, {"limit", 20}, {"language", language_}}).dump();
  return noted(
      "getOptionWithOperationId(" + std::to_string(operationId) + ", GET_GAME_LIST, " + args + ")",
      OrvaneGameEngine::sharedInstance().getOptionWithOperationId(operationId, ORVOptionIDGetGameList, args));
}

int64_t ORVDemoSession::leave() {
  return noted("leaveGame()", OrvaneGameEngine::sharedInstance().leaveGame());
}

int64_t ORVDemoSession::reload() {
  return noted("reloadGame()", OrvaneGameEngine::sharedInstance().reloadGame());
}

int64_t ORVDemoSession::setLanguage(int64_t operationId, const std::string& language) {
  // Stored before the engine is asked and whatever it answers, so later joins and lists use the
  // new language even if the page call is refused.
  language_ = language;
  return setPageOption(operationId, "SET_LANGUAGE", nlohmann::json({{"language", language}}).dump());
}

// Empty until start() has created the service.
std::string ORVDemoSession::origin() const { return service_ ? service_->origin() : std::string(); }

// Reads the games folder on each call and needs no running service, so it also works before
// start().
std::vector<orvservice::CatalogGame> ORVDemoSession::games() const {
  return orvservice::loadCatalog(config_.gamesDirectory);
}
