// ORVShownGame: the game's web view put up in its container and taken down,
// the page shown, the game left, and the last page loaded again.
#include "engine/ORVGamePageGuard.h"
#include "engine/ORVMainThread.h"
#include "engine/ORVPageConsoleScript.h"
#include "engine/ORVScriptChannel.h"
#include "engine/ORVShownGame.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVPlatform.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
constexpr const char kBoundsKeyPath[] = "bounds";

constexpr const char kDroppedLeft[] = "the game left";
constexpr const char kDroppedReload[] = "the page loads again";
}  // namespace

// Starts a fresh round of per-page state under the mutex, so nothing counted or told for an
// earlier page carries over. The container is kept as a weak reference, which reloadOnMainThread
// must lock before use; remembering a page does not keep its container alive.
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

// Returns nothing on failure: with a null container or no web view, engine_ is left unchanged, so
// a caller learns the outcome by reading engine_.webview() afterwards, as reloadOnMainThread does.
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
  // Paired with the removeObserver call in takeDownWebView, which must use the same observer and
  // key path.
  container->addObserver(engine_, kBoundsKeyPath);
  engine_.setWebview(webView);
  engine_.setContainerView(container);
}

// Leaves lastPage_ alone, so reloadGame can still build a new web view after this; only gameLeft,
// or a reload that finds the container gone, forgets the page.
void ORVShownGame::takeDownWebView() {
  guard_.clear();
  if (std::shared_ptr<ORVWebView> webView = engine_.webview()) {
    // The web view holds plain pointers to guard_ and this object, and others may still share it
    // after engine_ lets go, so both are detached first.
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
    // Held options are moved out under the lock and logged after it is released.
    dropped = takeHeld();
    holding_ = false;
    lastPage_.reset();
  }
  logDropped(dropped, kDroppedLeft);
}

// ORVStatusOK means only that the reload was handed to the main thread; later failures there are
// just logged.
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
    // Checked again because gameLeft may run between reloadGame's check and this point. The copy
    // stays usable once the lock is released.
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
    // lastPage_ is still set here, so a later reloadGame can try again.
    if (!webView) return;
  }
  // Set before the request because takeDownWebView clears the guard, which is also the navigation
  // delegate for this load.
  guard_.setGamePage(page->url);
  webView->loadRequest(page->url);
}
