// The game view host: putting the game's web view up in the host's container,
// keeping it at the container's bounds, and taking it down again.
#include "engine/ORVEngineState.h"
#include "engine/ORVMainThread.h"
#include "engine/ORVScriptChannel.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVPlatform.h"
#include "orvane/OrvaneGameEngine.h"

namespace {
constexpr const char orvLogClass[] = "OrvaneGameEngine";
constexpr const char kBoundsKeyPath[] = "bounds";
}  // namespace

void OrvaneGameEngine::configWebView(std::shared_ptr<ORVView> container) {
  cleanGame();
  orv::runOnMainThread([this, container] {
    if (!container) return;
    std::shared_ptr<ORVWebView> webView = ORVPlatform::current()->createWebView(container->bounds());
    if (!webView) {
      ORV_LOG_FUNC(ORVLogLevelError, "configWebView_block_invoke", "the platform could not make a web view");
      return;
    }
    if (!container->addSubview(webView)) {
      ORV_LOG_FUNC(
          ORVLogLevelError, "configWebView_block_invoke",
          orv::format("the container cannot hold the web view: %s", container->description().c_str()));
    }
    webView->userContentController().addScriptMessageHandler(*this, orv::kScriptMessageChannel);
    webView->setNavigationDelegate(&state_->pageGuard);
    container->addObserver(*this, kBoundsKeyPath);
    setWebview(webView);
    setContainerView(container);
  });
}

void OrvaneGameEngine::cleanGame() {
  orv::runOnMainThread([this] {
    state_->pageGuard.clear();
    if (std::shared_ptr<ORVWebView> webView = webview()) {
      webView->setNavigationDelegate(nullptr);
      webView->removeFromSuperview();
      setWebview(nullptr);
    }
    if (std::shared_ptr<ORVView> container = containerView()) {
      container->removeObserver(*this, kBoundsKeyPath);
      setContainerView(nullptr);
    }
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

void OrvaneGameEngine::observeValueForKeyPath(const std::string& keyPath, ORVView& object,
                                              const ORVKeyValueChange&, void*) {
  if (keyPath != kBoundsKeyPath) return;
  if (std::shared_ptr<ORVWebView> webView = webview()) webView->setFrame(object.bounds());
}
