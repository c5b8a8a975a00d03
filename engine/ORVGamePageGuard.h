// ORVGamePageGuard: which page speaks for the game. Only the game view's top
// frame, while it shows the origin of the page that the join named (or one
// the host trusts), may post messages that reach the host and be handed the
// host's options; and the view does not go to another origin.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVView.h"
#include "util/ORVMutex.h"

class ORVGamePageGuard : public ORVNavigationDelegate {
 public:
  // Told, on the main thread, when the top frame of a web view asks to go to
  // another origin than the game page's: the address, and whether it went.
  using NavigationAway = std::function<void(ORVWebView& webView, const std::string& url, bool followed)>;
  explicit ORVGamePageGuard(NavigationAway navigationAway = {});

  // The engine is about to show `url` as the game's page: its origin speaks
  // for the game from now on.
  void setGamePage(const std::string& url) ORV_EXCLUDES(mutex_);
  // No game page is shown any more.
  void clear() ORV_EXCLUDES(mutex_);

  // Why a top frame showing `origin` (none: the web view cannot tell) does
  // not speak for the game; none when it does.
  std::optional<std::string> refusal(const std::optional<std::string>& origin) const ORV_EXCLUDES(mutex_);
  // The origin the top frame of `webView` shows, as far as it tells.
  std::optional<std::string> shownOrigin(const ORVWebView& webView) const ORV_EXCLUDES(mutex_);

  // Why `message`, which reached a channel of `webView` (none: no web view
  // shown), does not speak for the game (the ERROR line), or none when it
  // does: only the top frame showing the game page's origin speaks for it.
  std::optional<std::string> refusedSender(const std::shared_ptr<ORVWebView>& webView,
                                           const ORVScriptMessage& message) const ORV_EXCLUDES(mutex_);

  // Lets the top frame go to the game page's origin or a trusted one; with
  // no game page shown, anywhere. A refusal is logged; a request for another
  // origin than the game page's is told, followed or not.
  bool webViewShouldNavigateMainFrame(ORVWebView& webView, const std::string& url) override
      ORV_EXCLUDES(mutex_);
  // The game page's origin and the trusted ones; none with no game page shown.
  std::optional<std::vector<std::string>> mainFrameOrigins() override ORV_EXCLUDES(mutex_);

 private:
  const NavigationAway navigationAway_;
  mutable orv::Mutex mutex_;
  std::optional<std::string> gameOrigin_ ORV_GUARDED_BY(mutex_);  // none: no game page
  // The last address shownOrigin() read and its origin: a page's messages
  // come one after another from the same address, and parsing it is dear.
  mutable std::string lastUrl_ ORV_GUARDED_BY(mutex_);
  mutable std::optional<std::string> lastOrigin_ ORV_GUARDED_BY(mutex_);
};
