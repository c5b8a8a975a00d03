// ORVShownGame: the loads numbered and followed, and the page's events (its
// loads, web process, dialogs, navigation, ready and console channels)
// relayed to the log and the host's lifecycle delegate.
#include "engine/ORVShownGame.h"

#include <cinttypes>
#include <utility>

#include "engine/ORVGamePageGuard.h"
#include "engine/ORVScriptChannel.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"

namespace {
// Turns the web view's reports about the game page into log lines and calls on the host's
// delegate. An event counts only when it comes from the web view the engine shows now, so late
// reports of a replaced one are dropped. Joins, page loads, ready messages and process ends move
// holding_ and readyTold_, which decide whether the host's options wait and whether readiness is
// still to be told. These fields change under mutex_, and nothing is logged or told while it is
// held. Addresses lose their query and fragment before they reach the log or the host.
constexpr const char orvLogClass[] = "OrvaneGameEngine";

// Reasons handed to logDropped for held options that never reach their page.
constexpr const char kDroppedEnded[] = "the web process ended";
constexpr const char kDroppedJoinFailed[] = "the join failed";
constexpr const char kDroppedNewLoad[] = "a new game is loading";

// The switch has no default label, so a compiler can warn when an enumerator is added without its
// text; a value outside the enum falls through to the last return.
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
      // Only the size of the typed text is logged, and in bytes: "é" in UTF-8 counts as 2.
      return answer.accepted ? orv::format("a text of %zu bytes", answer.text.size()) : "null";
    case ORVPageDialog::Kind::BeforeUnload:
      return answer.accepted ? "the page may leave" : "the page stays";
    case ORVPageDialog::Kind::Authentication:
      return answer.accepted ? "credentials given" : "refused";
    case ORVPageDialog::Kind::FileChooser:
      // The number of files is logged, not their paths.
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
    // Checked only while bytes remain, so a text of exactly `limit` characters comes back whole.
    // With limit 1, "ab" reaches this at byte 1 and gives "a".
    if (characters == limit) return text.substr(0, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte tells how long the sequence should be: 0xC3 gives 2, 0xF0 gives 4. A stray
    // continuation byte (0x80 to 0xBF) falls to the last branch and gives 1.
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t next = at + 1;
    // Stops early at the end of the text or at a byte that is no continuation, so a broken
    // sequence never swallows the character after it: E2 82 followed by "a" counts as two
    // characters.
    while (next < text.size() && next < at + length &&
           (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
      ++next;
    at = next;
    ++characters;
  }
  return text;
}

}  // namespace

// Keeps references only, so the engine and the guard must outlive this object.
ORVShownGame::ORVShownGame(OrvaneGameEngine& engine, ORVGamePageGuard& guard)
    : engine_(engine), guard_(guard) {}
ORVShownGame::~ORVShownGame() = default;

// The delegate is looked up anew at each call and held strongly while `deliver` runs, so it can't
// be destroyed midway. Without a context or a living delegate nothing is called. Callers release
// mutex_ first, since the delegate may call back into methods that take it.
void ORVShownGame::tell(const std::function<void(ORVGameLifecycleDelegate&)>& deliver) const {
  std::shared_ptr<ORVGameContext> context = engine_.gameContext();
  if (std::shared_ptr<ORVGameLifecycleDelegate> delegate =
          context ? context->lifecycleDelegate().lock() : nullptr) {
    deliver(*delegate);
  }
}

// "load:<n> " before each line of the game's life.
std::string ORVShownGame::loadPrefix(const ORVGameLoad& load) {
  return orv::format("load:%" PRIu64 " ", load.number);
}

// --- Loads

ORVGameLoad ORVShownGame::beginLoad(const std::optional<std::string>& gameId,
                                    const std::optional<std::string>& roomId) {
  // The atomic pre-increment gives the first load number 1 and gives joins from different threads
  // different numbers. Absent ids become empty strings.
  return ORVGameLoad{++lastLoadNumber_, gameId.value_or(""), roomId.value_or("")};
}

void ORVShownGame::joinSent(const ORVGameLoad& load) {
  std::vector<HeldOption> dropped;
  {
    orv::MutexLock lock(&mutex_);
    // Taking the old options, recording the new load and starting to hold happen under one lock:
    // an option arriving in between could otherwise be dropped with the earlier load's or reach
    // its page.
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
    // A late failure of an earlier join must not touch the newer one's options: with joins 1 and 2
    // sent, a failure of 1 leaves holding_ and the held options alone, yet the host still hears of
    // it below.
    if (lastSentLoad_ == load.number) {
      dropped = takeHeld();
      holding_ = false;
    }
  }
  logDropped(dropped, kDroppedJoinFailed);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gameJoinFailed(load, envelope); });
}

// --- Navigation

void ORVShownGame::navigatedAway(ORVWebView& webView, const std::string& url, bool followed) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  const std::string address = orv::withoutQueryAndFragment(url);
  tell(
      [&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageNavigationAway(*load, address, followed); });
}

// --- The web view's loads and web process

std::optional<ORVGameLoad> ORVShownGame::loadShownBy(const ORVWebView& webView) {
  std::shared_ptr<ORVWebView> current = engine_.webview();
  // Compares identity, not content; with no web view up, the null pointer never matches. The load
  // is returned as a copy, so callers can use it after mutex_ is released.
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
    // Runs for every document the shown web view starts, a reload included, so options given from
    // now on wait for the new document instead of running in the one being left.
    holding_ = true;
    readyTold_ = false;
  }
  const std::string address = orv::withoutQueryAndFragment(url);
  ORV_LOG_FUNC(ORVLogLevelInfo, "webViewDidStartLoad", loadPrefix(*load) + "page load started: " + address);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadStarted(*load, address); });
}

void ORVShownGame::webViewDidCommitLoad(ORVWebView& webView, const std::string& url) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  const std::string address = orv::withoutQueryAndFragment(url);
  ORV_LOG_FUNC(ORVLogLevelInfo, "webViewDidCommitLoad",
               loadPrefix(*load) + "page load committed: " + address);
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadCommitted(*load, address); });
}

void ORVShownGame::webViewDidFinishLoad(ORVWebView& webView, const std::string& url) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  const std::string address = orv::withoutQueryAndFragment(url);
  ORV_LOG_FUNC(ORVLogLevelInfo, "webViewDidFinishLoad", loadPrefix(*load) + "page load finished: " + address);
  // A page without the bridge script is ready once it has loaded.
  pageIsReady();
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadFinished(*load, address); });
}

void ORVShownGame::webViewDidFailLoad(ORVWebView& webView, const ORVPageLoadFailure& failure) {
  std::optional<ORVGameLoad> load = loadShownBy(webView);
  if (!load) return;
  // A copy, so that the log and the host both get the shortened address while the caller's failure
  // stays unchanged.
  ORVPageLoadFailure reported = failure;
  reported.url = orv::withoutQueryAndFragment(failure.url);
  ORV_LOG_FUNC(ORVLogLevelError, "webViewDidFailLoad",
               loadPrefix(*load) + "page load failed: " + reported.url + " (" + reported.domain + " " +
                   std::to_string(reported.code) + ": " + reported.message + ")" +
                   (reported.tls ? ", a TLS failure" : ""));
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageLoadFailed(*load, reported); });
}

// Decides under the lock whether the page is loaded once more, then acts with the lock released:
// it either reloads in the same web view or takes the view down, and tells the host last, when
// that is done.
void ORVShownGame::webViewWebProcessDidEnd(ORVWebView& webView, ORVWebProcessEnd why) {
  // This strong reference keeps the web view alive through the take-down below, although the view
  // is still inside its call to us.
  std::shared_ptr<ORVWebView> current = engine_.webview();
  if (current.get() != &webView) return;
  ORVGameLoad load;
  bool reloading = false;
  bool unusable = false;
  bool toTell = true;
  std::string url;
  std::vector<HeldOption> dropped;
  // Fetched before mutex_ is taken, so the engine is not called with the lock held.
  std::shared_ptr<ORVGameContext> context = engine_.gameContext();
  {
    orv::MutexLock lock(&mutex_);
    load = shownLoad_;
    unusable = why == ORVWebProcessEnd::EngineUnusable;
    if (unusable) {
      // True the first time a given context meets an unusable engine and false for later ends
      // under the same context. A new context is told again, because the weak pointer then no
      // longer matches.
      toTell = !context || engineUnusableTold_.lock() != context;
      engineUnusableTold_ = context;
    }
    // No page shows again in this process: loading it anew would only end the same way.
    reloading = !unusable && lastPage_ && ORVSettings::reloadsAfterWebProcessEnd() && !reloadedAfterEnd_;
    if (reloading) {
      reloadedAfterEnd_ = true;
      url = lastPage_->url;
    }
    // Options still held were meant for the document that died, so they are dropped even when the
    // page loads again.
    dropped = takeHeld();
    // With a reload coming, new options wait for its document; without one there is no page to
    // wait for.
    holding_ = reloading;
    readyTold_ = false;
  }
  ORV_LOG_FUNC(
      ORVLogLevelError, "webViewWebProcessDidEnd",
      loadPrefix(load) + "web process ended: " + endText(why) + (reloading ? "; the page loads again" : ""));
  logDropped(dropped, kDroppedEnded);
  if (reloading) {
    // Loads the remembered address in the existing web view, with no new join and no new load
    // number.
    current->loadRequest(url);
  } else {
    takeDownWebView();
    // The web view is in the middle of telling us: it goes once the main queue runs again.
    ORVPlatform::current()->mainQueue().async([current] {});
  }
  // Gives up the local reference before the host's code runs, leaving the queued block to release
  // the view it holds.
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
  told.url = orv::withoutQueryAndFragment(dialog.url);
  const ORVPageDialog::Kind kind = told.kind;
  // Built from the shortened copy, so the log line is bounded by the same limit as the host's
  // texts.
  std::string what = loadPrefix(*load) + "page " + dialogKindText(kind) + " from " + told.url;
  if (kind == ORVPageDialog::Kind::Authentication) {
    what += told.proxy ? " (the proxy " + told.proxyHost + ")" : "";
    // For an authentication request the message holds the realm, so it is labelled as such.
    what += ", realm: " + told.message;
  } else if (kind != ORVPageDialog::Kind::FileChooser && !told.message.empty()) {
    what += ": " + told.message;
  }
  // The host's answer is logged as it reaches the page.
  const ORVGameLoad shown = *load;
  // The host's first answer is logged (a later one counts for nothing).
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ORVPageDialogReply logged = [reply, kind, shown, answered](const ORVPageDialogAnswer& answer) {
    // The exchange lets exactly one caller through, even when two threads answer at the same
    // moment.
    if (answered->exchange(true)) return;
    ORV_LOG_FUNC(ORVLogLevelInfo, "webViewRunPageDialog",
                 loadPrefix(shown) + "page " + dialogKindText(kind) +
                     " answered by the host: " + answerText(kind, answer));
    if (reply) reply(answer);
  };
  // Stays false when there is no delegate, which leads to the default answer.
  bool taken = false;
  tell([&](ORVGameLifecycleDelegate& delegate) { taken = delegate.gamePageDialog(*load, told, logged); });
  // A dialog that cannot wait is still told to the host, but its taking it changes nothing.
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
  // Other channels' messages are ignored before any state is touched.
  if (message.name != orv::kReadyChannel && message.name != orv::kConsoleChannel) return;
  std::shared_ptr<ORVWebView> current = engine_.webview();
  if (!current || &current->userContentController() != &controller) return;  // a web view no longer shown
  const bool console = message.name == orv::kConsoleChannel;
  // Ready messages are not counted against the console's rate.
  const int64_t rate = console ? ORVSettings::pageConsoleRate() : 0;
  ORVGameLoad load;
  uint64_t droppedBefore = 0;
  {
    orv::MutexLock lock(&mutex_);
    load = shownLoad_;
    // Counted before anything is logged of it: a flood of posts the engine
    // refuses writes no more lines than a flood of entries.
    if (console && !consoleRate_.admit(orv::pageConsoleNow(), rate, droppedBefore)) return;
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
    // This post yields no entry that could carry the count, so it is kept for the next one: 5
    // dropped before a refused post are reported with the next valid entry.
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
    // Tested and set under one lock, so repeated ready messages of a document end here; the next
    // load start or process end clears the flag.
    if (readyTold_) return;  // said once per document
    readyTold_ = true;
  }
  ORV_LOG_FUNC(ORVLogLevelInfo, "userContentController", loadPrefix(load) + "page ready");
  // Comes before the delegate call, so options held so far are dealt with before the host hears
  // that the page is ready.
  pageIsReady();
  tell([&](ORVGameLifecycleDelegate& delegate) { delegate.gamePageReady(load); });
}

void ORVShownGame::consoleMessage(const ORVGameLoad& load, const ORVScriptMessage& message,
                                  uint64_t droppedBefore) {
  std::string why;
  // Read outside the lock; an unreadable body gives no entry and puts the reason in `why`.
  std::optional<ORVPageConsoleEntry> entry = orv::pageConsoleEntryOf(message.body, why);
  {
    orv::MutexLock lock(&mutex_);
    if (!entry) {
      consoleDroppedUntold_ += droppedBefore;
    } else {
      // Adds the counts left over from refused posts and resets them in one step: 2 dropped just
      // now and 3 untold give 5, and the next entry starts from 0.
      entry->droppedBefore = droppedBefore + std::exchange(consoleDroppedUntold_, 0);
    }
  }
  if (!entry) {
    ORV_LOG_FUNC(ORVLogLevelError, "userContentController",
                 loadPrefix(load) + "page console entry refused: " + why);
    return;
  }
  // Ordinary console output is logged at debug level whatever level the page gave it, which
  // appears in the text; page errors are logged as errors with source, line and column.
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
