// ORVGamePageGuard: the game page's origin, held against the frames that
// speak and the addresses the game view goes to.
#include "engine/ORVGamePageGuard.h"

#include <algorithm>
#include <vector>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVSettings.h"

namespace {
// Keeps the origin of the current game page and measures message senders and top-frame navigations
// against it. Both end in refusal(), which returns a reason as text or nothing when the origin is
// accepted. A mutex guards the game origin and a one-entry cache of the last parsed address; it is
// held only to copy or store them, never while parsing, reading settings or calling back.
constexpr const char orvLogClass[] = "OrvaneGameEngine";
}  // namespace

ORVGamePageGuard::ORVGamePageGuard(NavigationAway navigationAway)
    : navigationAway_(std::move(navigationAway)) {}

void ORVGamePageGuard::setGamePage(const std::string& url) {
  std::optional<std::string> origin = ORVSettings::originOf(url);
  orv::MutexLock lock(&mutex_);
  // An address without an origin leaves no game page set, the same state as after clear().
  gameOrigin_ = std::move(origin);
}

void ORVGamePageGuard::clear() {
  orv::MutexLock lock(&mutex_);
  gameOrigin_.reset();
}

std::optional<std::string> ORVGamePageGuard::refusal(const std::optional<std::string>& origin) const {
  std::optional<std::string> game;
  {
    orv::MutexLock lock(&mutex_);
    game = gameOrigin_;
  }
  if (!game) return std::string("no game page is shown");
  if (!origin) return std::string("its origin is unknown or not a web origin");
  // The game page's own origin passes before the trusted list is fetched.
  if (*origin == *game) return std::nullopt;
  std::vector<std::string> trusted = ORVSettings::trustedPageOrigins();
  if (std::find(trusted.begin(), trusted.end(), *origin) != trusted.end()) return std::nullopt;
  return "it is not the game page's origin " + *game;
}

std::optional<std::string> ORVGamePageGuard::shownOrigin(const ORVWebView& webView) const {
  std::optional<std::string> url = webView.url();
  if (!url) return std::nullopt;
  {
    orv::MutexLock lock(&mutex_);
    // An empty lastUrl_ means nothing is cached yet.
    if (!lastUrl_.empty() && *url == lastUrl_) return lastOrigin_;
  }
  std::optional<std::string> origin = ORVSettings::originOf(*url);
  // The lock was free during parsing, so two threads may parse at once; address and origin are
  // stored together, so the pair always matches.
  orv::MutexLock lock(&mutex_);
  lastUrl_ = std::move(*url);
  lastOrigin_ = origin;
  return origin;
}

std::optional<std::string> ORVGamePageGuard::refusedSender(const std::shared_ptr<ORVWebView>& webView,
                                                           const ORVScriptMessage& message) const {
  const ORVFrameInfo& frame = message.frameInfo;
  if (!frame.isMainFrame) {
    return orv::format(
        "message refused: it came from a frame inside the game page (%s), not from its top frame",
        frame.securityOrigin.empty() ? "origin unknown" : frame.securityOrigin.c_str());
  }
  std::optional<std::string> origin;
  // The origin the message carries wins; the web view's address is asked only when it is empty.
  if (!frame.securityOrigin.empty()) {
    origin = frame.securityOrigin;
  } else if (webView) {
    origin = shownOrigin(*webView);
  }
  std::optional<std::string> why = refusal(origin);
  if (!why) return std::nullopt;
  return orv::format("message refused: it came from %s, %s",
                     origin ? origin->c_str() : "a page without an origin", why->c_str());
}

bool ORVGamePageGuard::webViewShouldNavigateMainFrame(ORVWebView& webView, const std::string& url) {
  std::optional<std::string> game;
  {
    orv::MutexLock lock(&mutex_);
    if (!gameOrigin_) return true;
    game = gameOrigin_;
  }
  std::optional<std::string> origin = ORVSettings::originOf(url);
  // game holds a value here, so an address without an origin never compares equal and goes on to
  // refusal().
  if (origin == game) return true;
  std::optional<std::string> why = refusal(origin);
  if (why) {
    ORV_LOG_FUNC(ORVLogLevelError, "webViewShouldNavigateMainFrame",
                 orv::format("the game view does not go to %s: %s", url.c_str(), why->c_str()));
  }
  // Runs with the mutex released, so the callback may call back into the guard. A trusted origin
  // gives followed = true, a refused one false.
  if (navigationAway_) navigationAway_(webView, url, !why);
  return !why;
}

std::optional<std::vector<std::string>> ORVGamePageGuard::mainFrameOrigins() {
  std::optional<std::string> game;
  {
    orv::MutexLock lock(&mutex_);
    game = gameOrigin_;
  }
  if (!game) return std::nullopt;
  std::vector<std::string> origins{*game};
  for (std::string& trusted : ORVSettings::trustedPageOrigins()) {
    // The list starts with the game's origin, so a trusted entry equal to it, or one given twice,
    // appears once.
    if (std::find(origins.begin(), origins.end(), trusted) == origins.end())
      origins.push_back(std::move(trusted));
  }
  return origins;
}
