// ORVShownGame: the game the engine shows, from its join to its leaving. It
// numbers the loads, knows which load the web view shows, hears the web view's
// loads and web process and the page's ready and console channels, holds the
// host's options until the page is ready, remembers the last page for
// reloadGame(), and tells the host's lifecycle delegate. It also puts the
// game's web view up and takes it down for the engine.
//
// Its definitions, by concern: ORVShownGame.cpp (load numbers and the page's
// events), ORVShownGameOptions.cpp (options held for the page),
// ORVShownGameView.cpp (the web view up and down, and the reload); the console
// channel's reading and rate are ORVPageConsoleReading's.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ORVPageConsoleReading.h"
#include "orvane/OrvaneGameEngine.h"
#include "util/ORVMutex.h"

class ORVGamePageGuard;

class ORVShownGame : public ORVWebViewLoadObserver, public ORVScriptMessageHandler {
 public:
  ORVShownGame(OrvaneGameEngine& engine, ORVGamePageGuard& guard);
  ~ORVShownGame() override;

  // --- Loads (any thread)
  // The next load's number and ids; the caller logs it.
  ORVGameLoad beginLoad(const std::optional<std::string>& gameId, const std::optional<std::string>& roomId);
  // The load's join is about to go out: held options of an earlier load go,
  // and options wait for this load's page. Tells gameJoinSent.
  void joinSent(const ORVGameLoad& load) ORV_EXCLUDES(mutex_);
  // The load's join failed with `envelope`: tells gameJoinFailed; the held
  // options go when it was the last join sent.
  void joinFailed(const ORVGameLoad& load, const std::string& envelope) ORV_EXCLUDES(mutex_);

  // --- The game view (main thread)
  // The web view now shows the load's page `url` in `container`; the guard is set.
  void pageShown(const ORVGameLoad& load, const std::string& url, const std::shared_ptr<ORVView>& container)
      ORV_EXCLUDES(mutex_);
  // Puts a new web view with the container's bounds into `container`, with
  // the engine's channels, the console script, the guard and this observer.
  void putUpWebView(const std::shared_ptr<ORVView>& container);
  // Takes the web view out of its container and stops observing the
  // container; the last page is kept.
  void takeDownWebView();
  // The host took the game down (leaveGame, destroy, cleanGame): held
  // options go and the last page is forgotten.
  void gameLeft() ORV_EXCLUDES(mutex_);
  // reloadGame(): -3 without a last page; else 0, the reload on the main thread.
  int64_t reloadGame() ORV_EXCLUDES(mutex_);

  // --- Options
  // Evaluates a custom option's `script` in the game page (through the
  // guard), or holds it while the page is not ready and the setting says so.
  void evaluateOrHold(const std::string& optionId, const std::string& script) ORV_EXCLUDES(mutex_);

  // --- Navigation (main thread): the guard saw the top frame ask to go to another origin.
  void navigatedAway(ORVWebView& webView, const std::string& url, bool followed) ORV_EXCLUDES(mutex_);

  // --- ORVWebViewLoadObserver (main thread)
  void webViewDidStartLoad(ORVWebView& webView, const std::string& url) override ORV_EXCLUDES(mutex_);
  void webViewDidCommitLoad(ORVWebView& webView, const std::string& url) override ORV_EXCLUDES(mutex_);
  void webViewDidFinishLoad(ORVWebView& webView, const std::string& url) override ORV_EXCLUDES(mutex_);
  void webViewDidFailLoad(ORVWebView& webView, const ORVPageLoadFailure& failure) override
      ORV_EXCLUDES(mutex_);
  void webViewWebProcessDidEnd(ORVWebView& webView, ORVWebProcessEnd why) override ORV_EXCLUDES(mutex_);
  void webViewWebProcessResponsiveDidChange(ORVWebView& webView, bool responsive) override
      ORV_EXCLUDES(mutex_);
  // Logs the dialog and hands it to the host's lifecycle delegate, which may
  // take it; a dialog of a web view no longer shown gets its default answer.
  bool webViewRunPageDialog(ORVWebView& webView, const ORVPageDialog& dialog,
                            const ORVPageDialogReply& reply) override ORV_EXCLUDES(mutex_);

  // --- The ready and console channels (main thread)
  void userContentController(ORVUserContentController& controller, const ORVScriptMessage& message) override
      ORV_EXCLUDES(mutex_);

 private:
  struct HeldOption {
    std::string optionId;
    std::string script;
  };
  // The page last shown, for reloadGame().
  struct Page {
    std::string url;
    ORVGameLoad load;
    std::weak_ptr<ORVView> container;
  };

  // "load:<n> " before each line of the game's life.
  static std::string loadPrefix(const ORVGameLoad& load);
  // The shown load when `webView` is the engine's web view; none otherwise.
  std::optional<ORVGameLoad> loadShownBy(const ORVWebView& webView) ORV_EXCLUDES(mutex_);
  // Calls `deliver` with the lifecycle delegate as it is now, if any; no lock held.
  void tell(const std::function<void(ORVGameLifecycleDelegate&)>& deliver) const;
  // Takes the held options out; the caller logs them as dropped for `why`.
  std::vector<HeldOption> takeHeld() ORV_REQUIRES(mutex_);
  static void logDropped(const std::vector<HeldOption>& dropped, const char* why);
  // The page is ready: the held options are evaluated in order.
  void pageIsReady() ORV_EXCLUDES(mutex_);
  void evaluateInPage(const std::string& optionId, const std::string& script);
  void reloadOnMainThread() ORV_EXCLUDES(mutex_);
  void readyMessage(const ORVGameLoad& load) ORV_EXCLUDES(mutex_);
  // `droppedBefore`: the posts dropped beyond the rate just before this one.
  void consoleMessage(const ORVGameLoad& load, const ORVScriptMessage& message, uint64_t droppedBefore)
      ORV_EXCLUDES(mutex_);

  OrvaneGameEngine& engine_;
  ORVGamePageGuard& guard_;
  std::atomic<uint64_t> lastLoadNumber_{0};

  orv::Mutex mutex_;
  uint64_t lastSentLoad_ ORV_GUARDED_BY(mutex_) = 0;
  ORVGameLoad shownLoad_ ORV_GUARDED_BY(mutex_);
  std::optional<Page> lastPage_ ORV_GUARDED_BY(mutex_);
  bool reloadedAfterEnd_ ORV_GUARDED_BY(mutex_) = false;
  // The context whose host heard that the web engine can show no more pages:
  // told once to each host context set up.
  std::weak_ptr<ORVGameContext> engineUnusableTold_ ORV_GUARDED_BY(mutex_);
  // Options wait while a join is out or the page shown is not ready yet.
  bool holding_ ORV_GUARDED_BY(mutex_) = false;
  bool readyTold_ ORV_GUARDED_BY(mutex_) = false;
  std::deque<HeldOption> held_ ORV_GUARDED_BY(mutex_);
  // Every post on the console channel counts against the rate, refused ones
  // too; what was dropped before a refused one is told with the next entry.
  ORVConsoleRateWindow consoleRate_ ORV_GUARDED_BY(mutex_);
  uint64_t consoleDroppedUntold_ ORV_GUARDED_BY(mutex_) = 0;
};
