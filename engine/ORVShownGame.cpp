// ORVShownGame: loads numbered and followed, the page's events relayed to
// the log and the host's lifecycle delegate, options held for the page, and
// the web view's set-up, take-down and reload.
#include "engine/ORVShownGame.h"

#include <cinttypes>
#include <utility>

#include "engine/ORVGamePageGuard.h"
#include "engine/ORVMainThread.h"
#include "engine/ORVPageConsoleScript.h"
#include "engine/ORVScriptChannel.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
constexpr const char kBoundsKeyPath[] = "bounds";

constexpr const char kDroppedNewLoad[] = "a new game is loading";
constexpr const char kDroppedLeft[] = "the game left";
constexpr const char kDroppedReload[] = "the page loads again";
constexpr const char kDroppedEnded[] = "the web process ended";
constexpr const char kDroppedJoinFailed[] = "the join failed";

orv::Mutex clockMutex;
std::function<ORVSteadyClock::time_point()> testClock ORV_GUARDED_BY(clockMutex);

ORVSteadyClock::time_point consoleNow() {
  std::function<ORVSteadyClock::time_point()> clock;
  {
    orv::MutexLock lock(&clockMutex);
    clock = testClock;
  }
  return clock ? clock() : ORVSteadyClock::now();
}

// "load:<n> " before each line of the game's life.
std::string loadPrefix(const ORVGameLoad& load) { return orv::format("load:%" PRIu64 " ", load.number); }

const char* endText(ORVWebProcessEnd why) {
  switch (why) {
    case ORVWebProcessEnd::Crashed:
      return "crashed";
    case ORVWebProcessEnd::ExceededMemoryLimit:
      return "exceeded its memory limit";
    case ORVWebProcessEnd::EndedByEngine:
      return "ended by the web engine";
    case ORVWebProcessEnd::EngineUnusable:
      return "the web engine can start no web process any more; no page shows in this process again";
  }
  return "ended for a reason the web engine did not tell";
}

const char* dialogKindText(ORVPageDialog::Kind kind) {
  switch (kind) {
    case ORVPageDialog::Kind::Alert:
      return "alert";
    case ORVPageDialog::Kind::Confirm:
      return "confirm";
    case ORVPageDialog::Kind::Prompt:
      return "prompt";
    case ORVPageDialog::Kind::BeforeUnload:
      return "beforeunload";
    case ORVPageDialog::Kind::Authentication:
      return "authentication request";
    case ORVPageDialog::Kind::FileChooser:
      return "file chooser";
  }
  return "dialog";
}

// What the page got as `answer`, for the log: never the credentials.
std::string answerText(ORVPageDialog::Kind kind, const ORVPageDialogAnswer& answer) {
  switch (kind) {
    case ORVPageDialog::Kind::Alert:
      return "dismissed";
    case ORVPageDialog::Kind::Confirm:
      return answer.accepted ? "true" : "false";
    case ORVPageDialog::Kind::Prompt:
      return answer.accepted ? orv::format("a text of %zu bytes", answer.text.size()) : "null";
    case ORVPageDialog::Kind::BeforeUnload:
      return answer.accepted ? "the page may leave" : "the page stays";
    case ORVPageDialog::Kind::Authentication:
      return answer.accepted ? "credentials given" : "refused";
    case ORVPageDialog::Kind::FileChooser:
      return answer.accepted ? orv::format("%zu files", answer.files.size()) : "no files";
  }
  return "";
}

// `text` cut to `limit` characters (UTF-8 sequences kept whole; a byte that
// begins none counts as one character).
std::string cutToCharacters(const std::string& text, size_t limit) {
  size_t characters = 0;
  size_t at = 0;
  while (at < text.size()) {
    if (characters == limit) return text.substr(0, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t next = at + 1;
    while (next < text.size() && next < at + length &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
      ++next;
    at = next;
    ++characters;
  }
  return text;
}

// A string member of `body`, or none when it is absent or not a string.
const std::string* stringMember(const ORVScriptValue& body, const char* name) {
  const ORVScriptValue* value = body.member(name);
  return value && value->isString() ? &value->stringValue() : nullptr;
}

// A whole number member of `body` within [0, 2^53]; 0 when absent or not one.
int64_t positionMember(const ORVScriptValue& body, const char* name) {
  const ORVScriptValue* value = body.member(name);
  if (!value || value->kind() != ORVScriptValue::Kind::Number) return 0;
  double number = value->numberValue();
  if (!(number >= 0 && number <= 9007199254740992.0)) return 0;
  return static_cast<int64_t>(number);
}

// The entry `body` describes, or why it is not one.
std::optional<ORVPageConsoleEntry> consoleEntryOf(const std::optional<ORVScriptValue>& body,
                                                  std::string& why) {
  if (!body || !body->isObject()) {
    why = "its body is not an object";
    return std::nullopt;
  }
  const std::string* kind = stringMember(*body, "kind");
  const std::string* level = stringMember(*body, "level");
  const std::string* message = stringMember(*body, "message");
  if (!kind || (*kind != "console" && *kind != "error")) {
    why = "its kind is not \"console\" or \"error\"";
    return std::nullopt;
  }
  ORVPageConsoleEntry entry;
  entry.kind =
      *kind == "console" ? ORVPageConsoleEntry::Kind::Console : ORVPageConsoleEntry::Kind::UncaughtError;
  if (entry.kind == ORVPageConsoleEntry::Kind::Console) {
    if (!level ||
        (*level != "log" && *level != "info" && *level != "warn" && *level != "error" && *level != "debug")) {
      why = "its level is not one of log, info, warn, error, debug";
      return std::nullopt;
    }
    entry.level = *level;
  } else {
    entry.level = "error";
  }
  if (!message) {
    why = "its message is not a string";
    return std::nullopt;
  }
  entry.message = orv::cutPageText(*message);
  if (const std::string* source = stringMember(*body, "source"))
    entry.source = orv::cutPageText(orv::withoutQueryAndFragment(*source));
  entry.line = positionMember(*body, "line");
  entry.column = positionMember(*body, "column");
  return entry;
}
}  // namespace

namespace orv {

void setPageConsoleClock(std::function<ORVSteadyClock::time_point()> clock) {
  orv::MutexLock lock(&clockMutex);
  testClock = std::move(clock);
}

}  // namespace orv

using namespace orv;

bool ORVConsoleRateWindow::admit(ORVSteadyClock::time_point now, int64_t rate, uint64_t& droppedBefore) {
  if (!windowStart_ || now - *windowStart_ >= std::chrono::seconds(1) || now < *windowStart_) {
    windowStart_ = now;
    passed_ = 0;
  }
  if (passed_ >= rate) {
    ++dropped_;
    return false;
  }
  ++passed_;
  droppedBefore = dropped_;
  dropped_ = 0;
  return true;
}

void ORVConsoleRateWindow::reset() {
  windowStart_.reset();
  passed_ = 0;
  dropped_ = 0;
}

namespace orv {

std::string withoutQueryAndFragment(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::string cutPageText(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xc0) == 0x80) continue;  // inside a character
    // A character beyond the first 65,536 is two units, as in JavaScript.
    units += byte >= 0xf0 ? 2 : 1;
    if (units > kPageTextLimit) return std::string(text.substr(0, at));
  }
  return std::string(text);
}

}  // namespace orv

ORVShownGame::ORVShownGame(OrvaneGameEngine& engine, ORVGamePageGuard& guard)
    : engine_(engine), guard_(guard) {}
ORVShownGame::~ORVShownGame() = default;

void ORVShownGame::tell(const std::function<void(ORVGameLifecycleDelegate&)>& deliver) const {
  std::shared_ptr<ORVGameContext> context = engine_.gameContext();
  if (std::shared_ptr<ORVGameLifecycleDelegate> delegate =
          context ? context->lifecycleDelegate().lock() : nullptr) {
    deliver(*delegate);
  }
}

std::vector<ORVShownGame::HeldOption> ORVShownGame::takeHeld() {
  std::vector<HeldOption> taken(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
  held_.clear();
  return taken;
}

void ORVShownGame::logDropped(const std::vector<HeldOption>& dropped, const char* why) {
  for (const HeldOption& option : dropped) {
    ORV_LOG_FUNC(ORVLogLevelWarn, "setOptionWithOperationId",
                 orv::format("option %s dropped: %s", option.optionId.c_str(), why));
  }
}

// --- Loads

ORVGameLoad ORVShownGame::beginLoad(const std::optional<std::string>& gameId,
                                        const std::optional<std::string>& roomId) {
  return ORVGameLoad{++lastLoadNumber_, gameId.value_or(""), roomId.value_or("")};
}

void ORVShownGame::joinSent(const ORVGameLoad& load) {
  std::vector<HeldOption> dropped;
  {
    orv::MutexLock lock(&mutex_);
    dropped = takeHeld();
    lastSentLoad_ = load.number;
    holding_ = true;
  }
  logDropped(dropped, kDroppedNewLoad);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gameJoinSent(load); });
}

void ORVShownGame::joinFailed(const ORVGameLoad& load, const std::string& envelope) {
  std::vector<HeldOption> dropped;
  {
    orv::MutexLock lock(&mutex_);
    if (lastSentLoad_ == load.number) {
      dropped = takeHeld();
      holding_ = false;
    }
  }
  logDropped(dropped, kDroppedJoinFailed);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gameJoinFailed(load, envelope); });
}

// --- The game view

void ORVShownGame::pageShown(const ORVGameLoad& load, const std::string& url,
                                 const std::shared_ptr<ORVView>& container) {
  orv::MutexLock lock(&mutex_);
  shownLoad_ = load;
  lastPage_ = Page{url, load, container};
  reloadedAfterEnd_ = false;
  holding_ = true;
  readyTold_ = false;
  consoleRate_.reset();
  consoleDroppedUntold_ = 0;
}

void ORVShownGame::putUpWebView(const std::shared_ptr<ORVView>& container) {
  if (!container) return;
  std::shared_ptr<ORVWebView> webView = ORVPlatform::current()->createWebView(container->bounds());
  if (!webView) {
    ORV_LOG_FUNC(ORVLogLevelError, "configWebView_block_invoke", "the platform could not make a web view");
    return;
  }
  if (!container->addSubview(webView)) {
    ORV_LOG_FUNC(ORVLogLevelError, "configWebView_block_invoke",
                 orv::format("the container cannot hold the web view: %s", container->description().c_str()));
  }
  ORVUserContentController& registry = webView->userContentController();
  registry.addScriptMessageHandler(engine_, orv::kScriptMessageChannel);
  registry.addScriptMessageHandler(*this, orv::kReadyChannel);
  registry.addScriptMessageHandler(*this, orv::kConsoleChannel);
  registry.addUserScript(orv::kPageConsoleScript);
  webView->setNavigationDelegate(&guard_);
  webView->setLoadObserver(this);
  container->addObserver(engine_, kBoundsKeyPath);
  engine_.setWebview(webView);
  engine_.setContainerView(container);
}

void ORVShownGame::takeDownWebView() {
  guard_.clear();
  if (std::shared_ptr<ORVWebView> webView = engine_.webview()) {
    webView->setNavigationDelegate(nullptr);
    webView->setLoadObserver(nullptr);
    webView->removeFromSuperview();
    engine_.setWebview(nullptr);
  }
  if (std::shared_ptr<ORVView> container = engine_.containerView()) {
    container->removeObserver(engine_, kBoundsKeyPath);
    engine_.setContainerView(nullptr);
  }
}

void ORVShownGame::gameLeft() {
  std::vector<HeldOption> dropped;
  {
    orv::MutexLock lock(&mutex_);
    dropped = takeHeld();
    holding_ = false;
    lastPage_.reset();
  }
  logDropped(dropped, kDroppedLeft);
}

int64_t ORVShownGame::reloadGame() {
  {
    orv::MutexLock lock(&mutex_);
    if (!lastPage_) return ORVStatusNotReady;
  }
  orv::runOnMainThread([this] { reloadOnMainThread(); });
  return ORVStatusOK;
}

void ORVShownGame::reloadOnMainThread() {
  std::optional<Page> page;
  std::vector<HeldOption> dropped;
  {
    orv::MutexLock lock(&mutex_);
    page = lastPage_;
    if (!page) return;  // the game left meanwhile
    dropped = takeHeld();
    holding_ = true;
    readyTold_ = false;
    shownLoad_ = page->load;
  }
  logDropped(dropped, kDroppedReload);
  std::shared_ptr<ORVWebView> webView = engine_.webview();
  if (!webView) {
    // The web process ended and took the game down: up again where it was.
    std::shared_ptr<ORVView> container = page->container.lock();
    if (!container) {
      ORV_LOG_FUNC(ORVLogLevelError, "reloadGame_block_invoke",
                   loadPrefix(page->load) + "the game page does not load again: its container is gone");
      orv::MutexLock lock(&mutex_);
      lastPage_.reset();
      holding_ = false;
      return;
    }
    putUpWebView(container);
    webView = engine_.webview();
    if (!webView) return;
  }
  guard_.setGamePage(page->url);
  webView->loadRequest(page->url);
}

// --- Options

void ORVShownGame::evaluateOrHold(const std::string& optionId, const std::string& script) {
  if (ORVSettings::holdsOptionsUntilReady()) {
    bool held = false;
    {
      orv::MutexLock lock(&mutex_);
      if (holding_) {
        held_.push_back({optionId, script});
        held = true;
      }
    }
    if (held) {
      ORV_LOG_FUNC(ORVLogLevelInfo, "setOptionWithOperationId",
                   orv::format("option %s held until the game page is ready", optionId.c_str()));
      return;
    }
  }
  evaluateInPage(optionId, script);
}

void ORVShownGame::evaluateInPage(const std::string& optionId, const std::string& script) {
  std::shared_ptr<ORVWebView> webView = engine_.webview();
  if (!webView) return;
  // The host's words are for the game page alone, not for a page shown in its place.
  std::optional<std::string> origin = guard_.shownOrigin(*webView);
  if (std::optional<std::string> why = guard_.refusal(origin)) {
    ORV_LOG_FUNC(ORVLogLevelError, "setOptionWithOperationId",
                 orv::format("%s not evaluated: the game view shows %s, %s", optionId.c_str(),
                             origin ? origin->c_str() : "a page without an origin", why->c_str()));
    return;
  }
  webView->evaluateJavaScript(script, [](const std::optional<std::string>& error) {
    if (error) ORV_LOG_FUNC(ORVLogLevelError, "setOptionWithOperationId_block_invoke", *error);
  });
}

void ORVShownGame::pageIsReady() {
  std::vector<HeldOption> released;
  {
    orv::MutexLock lock(&mutex_);
    if (!holding_) return;
    holding_ = false;
    released = takeHeld();
  }
  for (const HeldOption& option : released) evaluateInPage(option.optionId, option.script);
}

// --- Navigation

void ORVShownGame::navigatedAway(ORVWebView& webView, const std::string& url, bool followed) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  const std::string address = withoutQueryAndFragment(url);
  tell(
      [&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageNavigationAway(*load, address, followed); });
}

// --- The web view's loads and web process

std::optional<ORVGameLoad> ORVShownGame::loadShownBy(const ORVWebView& webView) {
  std::shared_ptr<ORVWebView> current = engine_.webview();
  if (current.get() != &webView) return std::nullopt;
  orv::MutexLock lock(&mutex_);
  return shownLoad_;
}

void ORVShownGame::webViewDidStartLoad(ORVWebView& webView, const std::string& url) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  {
    // A new document: the page is not ready until it says so again.
    orv::MutexLock lock(&mutex_);
    holding_ = true;
    readyTold_ = false;
  }
  const std::string address = withoutQueryAndFragment(url);
  ORV_LOG_FUNC(ORVLogLevelInfo, "webViewDidStartLoad", loadPrefix(*load) + "page load started: " + address);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadStarted(*load, address); });
}

void ORVShownGame::webViewDidCommitLoad(ORVWebView& webView, const std::string& url) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  const std::string address = withoutQueryAndFragment(url);
  ORV_LOG_FUNC(ORVLogLevelInfo, "webViewDidCommitLoad",
               loadPrefix(*load) + "page load committed: " + address);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadCommitted(*load, address); });
}

void ORVShownGame::webViewDidFinishLoad(ORVWebView& webView, const std::string& url) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  const std::string address = withoutQueryAndFragment(url);
  ORV_LOG_FUNC(ORVLogLevelInfo, "webViewDidFinishLoad", loadPrefix(*load) + "page load finished: " + address);
  // A page without the bridge script is ready once it has loaded.
  pageIsReady();
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadFinished(*load, address); });
}

void ORVShownGame::webViewDidFailLoad(ORVWebView& webView, const ORVPageLoadFailure& failure) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  ORVPageLoadFailure reported = failure;
  reported.url = withoutQueryAndFragment(failure.url);
  ORV_LOG_FUNC(ORVLogLevelError, "webViewDidFailLoad",
               loadPrefix(*load) + "page load failed: " + reported.url + " (" + reported.domain + " " +
                   std::to_string(reported.code) + ": " + reported.message + ")" +
                   (reported.tls ? ", a TLS failure" : ""));
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadFailed(*load, reported); });
}

void ORVShownGame::webViewWebProcessDidEnd(ORVWebView& webView, ORVWebProcessEnd why) {
  std::shared_ptr<ORVWebView> current = engine_.webview();
  if (current.get() != &webView) return;
  ORVGameLoad load;
  bool reloading = false;
  bool unusable = false;
  bool toTell = true;
  std::string url;
  std::vector<HeldOption> dropped;
  std::shared_ptr<ORVGameContext> context = engine_.gameContext();
  {
    orv::MutexLock lock(&mutex_);
    load = shownLoad_;
    unusable = why == ORVWebProcessEnd::EngineUnusable;
    if (unusable) {
      toTell = !context || engineUnusableTold_.lock() != context;
      engineUnusableTold_ = context;
    }
    // No page shows again in this process: loading it anew would only end the same way.
    reloading = !unusable && lastPage_ && ORVSettings::reloadsAfterWebProcessEnd() && !reloadedAfterEnd_;
    if (reloading) {
      reloadedAfterEnd_ = true;
      url = lastPage_->url;
    }
    dropped = takeHeld();
    holding_ = reloading;
    readyTold_ = false;
  }
  ORV_LOG_FUNC(
      ORVLogLevelError, "webViewWebProcessDidEnd",
      loadPrefix(load) + "web process ended: " + endText(why) + (reloading ? "; the page loads again" : ""));
  logDropped(dropped, kDroppedEnded);
  if (reloading) {
    current->loadRequest(url);
  } else {
    takeDownWebView();
    // The web view is in the middle of telling us: it goes once the main queue runs again.
    ORVPlatform::current()->mainQueue().async([current] {});
  }
  current.reset();
  // The host hears once that the web engine is done for; each later game it shows is taken down as this one.
  if (toTell)
    tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gameWebProcessEnded(load, why, reloading); });
}

void ORVShownGame::webViewWebProcessResponsiveDidChange(ORVWebView& webView, bool responsive) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  if (responsive) {
    ORV_LOG_FUNC(ORVLogLevelInfo, "webViewWebProcessResponsiveDidChange",
                 loadPrefix(*load) + "web process responds again");
  } else {
    ORV_LOG_FUNC(ORVLogLevelWarn, "webViewWebProcessResponsiveDidChange",
                 loadPrefix(*load) + "web process is not responding");
  }
  tell([&](ORVGameLifecycleDelegate& delegate) {
    delegate.gameWebProcessResponsiveChanged(*load, responsive);
  });
}

// --- The page's dialogs

bool ORVShownGame::webViewRunPageDialog(ORVWebView& webView, const ORVPageDialog& dialog,
                                            const ORVPageDialogReply& reply) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return false;
  ORVPageDialog told = dialog;
  told.message = cutToCharacters(dialog.message, ORVGameLifecycleDelegate::kPageDialogTextLimit);
  told.defaultText = cutToCharacters(dialog.defaultText, ORVGameLifecycleDelegate::kPageDialogTextLimit);
  told.url = withoutQueryAndFragment(dialog.url);
  const ORVPageDialog::Kind kind = told.kind;
  std::string what = loadPrefix(*load) + "page " + dialogKindText(kind) + " from " + told.url;
  if (kind == ORVPageDialog::Kind::Authentication) {
    what += told.proxy ? " (the proxy " + told.proxyHost + ")" : "";
    what += ", realm: " + told.message;
  } else if (kind != ORVPageDialog::Kind::FileChooser && !told.message.empty()) {
    what += ": " + told.message;
  }
  // The host's answer is logged as it reaches the page.
  const ORVGameLoad shown = *load;
  // The host's first answer is logged (a later one counts for nothing).
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ORVPageDialogReply logged = [reply, kind, shown, answered](const ORVPageDialogAnswer& answer) {
    if (answered->exchange(true)) return;
    ORV_LOG_FUNC(ORVLogLevelInfo, "webViewRunPageDialog",
                 loadPrefix(shown) + "page " + dialogKindText(kind) +
                     " answered by the host: " + answerText(kind, answer));
    if (reply) reply(answer);
  };
  bool taken = false;
  tell([&](ORVGameLifecycleDelegate& delegate) { taken = delegate.gamePageDialog(*load, told, logged); });
  if (taken && told.answerAwaited) {
    ORV_LOG_FUNC(ORVLogLevelInfo, "webViewRunPageDialog", what + "; handed to the host");
    return true;
  }
  answered->store(true);  // the page has its default: a reply from the host counts for nothing
  ORV_LOG_FUNC(ORVLogLevelWarn, "webViewRunPageDialog",
               what + "; answered: " + answerText(kind, ORVPageDialogAnswer::defaultFor(kind)));
  return false;
}

// --- The ready and console channels

void ORVShownGame::userContentController(ORVUserContentController& controller,
                                             const ORVScriptMessage& message) {
  if (message.name != orv::kReadyChannel && message.name != orv::kConsoleChannel) return;
  std::shared_ptr<ORVWebView> current = engine_.webview();
  if (!current || &current->userContentController() != &controller) return;  // a web view no longer shown
  const bool console = message.name == orv::kConsoleChannel;
  const int64_t rate = console ? ORVSettings::pageConsoleRate() : 0;
  ORVGameLoad load;
  uint64_t droppedBefore = 0;
  {
    orv::MutexLock lock(&mutex_);
    load = shownLoad_;
    // Counted before anything is logged of it: a flood of posts the engine
    // refuses writes no more lines than a flood of entries.
    if (console && !consoleRate_.admit(consoleNow(), rate, droppedBefore)) return;
  }
  if (droppedBefore > 0) {
    ORV_LOG_FUNC(ORVLogLevelWarn, "userContentController",
                 loadPrefix(load) + orv::format("page console: %" PRIu64 " entries dropped beyond %" PRId64
                                                " a second",
                                                droppedBefore, rate));
  }
  if (std::optional<std::string> why = guard_.refusedSender(current, message)) {
    ORV_LOG_FUNC(ORVLogLevelError, "userContentController", *why);
    orv::MutexLock lock(&mutex_);
    consoleDroppedUntold_ += droppedBefore;
    return;
  }
  if (console) {
    consoleMessage(load, message, droppedBefore);
  } else {
    readyMessage(load);
  }
}

void ORVShownGame::readyMessage(const ORVGameLoad& load) {
  {
    orv::MutexLock lock(&mutex_);
    if (readyTold_) return;  // said once per document
    readyTold_ = true;
  }
  ORV_LOG_FUNC(ORVLogLevelInfo, "userContentController", loadPrefix(load) + "page ready");
  pageIsReady();
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageReady(load); });
}

void ORVShownGame::consoleMessage(const ORVGameLoad& load, const ORVScriptMessage& message,
                                      uint64_t droppedBefore) {
  std::string why;
  std::optional<ORVPageConsoleEntry> entry = consoleEntryOf(message.body, why);
  {
    orv::MutexLock lock(&mutex_);
    if (!entry) {
      consoleDroppedUntold_ += droppedBefore;
    } else {
      entry->droppedBefore = droppedBefore + std::exchange(consoleDroppedUntold_, 0);
    }
  }
  if (!entry) {
    ORV_LOG_FUNC(ORVLogLevelError, "userContentController",
                 loadPrefix(load) + "page console entry refused: " + why);
    return;
  }
  if (entry->kind == ORVPageConsoleEntry::Kind::Console) {
    ORV_LOG_FUNC(ORVLogLevelDebug, "userContentController",
                 loadPrefix(load) + "page console." + entry->level + ": " + entry->message);
  } else {
    ORV_LOG_FUNC(ORVLogLevelError, "userContentController",
                 loadPrefix(load) + "page error: " + entry->message + " (" + entry->source + ":" +
                     std::to_string(entry->line) + ":" + std::to_string(entry->column) + ")");
  }
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageConsole(load, *entry); });
}
