// The game view host: putting the game's web view up in the host's container,
// keeping it at the container's bounds, taking it down again and loading its
// page again.
#include "engine/ORVEngineState.h"
#include "engine/ORVMainThread.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/OrvaneGameEngine.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
constexpr const char kBoundsKeyPath[] = "bounds";
}  // namespace

void OrvaneGameEngine::configWebView(std::shared_ptr<ORVView> container) {
  // The game shown goes, but its page stays the last one until a new page is shown.
  orv::runOnMainThread([this] { state_->shownGame.takeDownWebView(); });
  orv::runOnMainThread([this, container] { state_->shownGame.putUpWebView(container); });
}

void OrvaneGameEngine::cleanGame() {
  orv::runOnMainThread([this] {
    state_->shownGame.gameLeft();
    state_->shownGame.takeDownWebView();
  });
}

int64_t OrvaneGameEngine::leaveGame() {
  ORV_LOG_INFO("leaveGame");
  cleanGame();
  return ORVStatusOK;
}

int64_t OrvaneGameEngine::destroy() {
  ORV_LOG_INFO("destroy");
  cleanGame();
  return ORVStatusOK;
}

int64_t OrvaneGameEngine::reloadGame() {
  ORV_LOG_INFO("reloadGame");
  return state_->shownGame.reloadGame();
}

void OrvaneGameEngine::observeValueForKeyPath(const std::string& keyPath, ORVView& object,
                                              const ORVKeyValueChange&, void*) {
  if (keyPath != kBoundsKeyPath) return;
  if (std::shared_ptr<ORVWebView> webView = webview()) webView->setFrame(object.bounds());
}
