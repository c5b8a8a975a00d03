// ORVShownGame: the host's options held while the game page is not ready,
// then evaluated in it, in order, through the page guard.
#include <utility>

#include "engine/ORVGamePageGuard.h"
#include "engine/ORVShownGame.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVSettings.h"

namespace {
// Queues the host's option scripts while the game page is not ready and runs them in order once it
// is. evaluateOrHold either adds a script to held_ or passes it straight to evaluateInPage;
// pageIsReady ends the holding and sends the queue the same way, so both paths meet the guard.
// mutex_ covers holding_ and held_, and is released before anything is logged or evaluated.
constexpr const char orvLogClass[] = "OrvaneGameEngine";
}  // namespace

// Takes no lock itself; pageIsReady calls it with mutex_ held.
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

void ORVShownGame::evaluateOrHold(const std::string& optionId, const std::string& script) {
  if (ORVSettings::holdsOptionsUntilReady()) {
    bool held = false;
    {
      // Check and push share one lock, so no option can slip into the queue after pageIsReady has
      // emptied it.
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
  // Asked at evaluation, because the view may have changed origin while the option waited.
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
    // A page can be reported ready twice, by the bridge and by finishing; the second report ends
    // here.
    if (!holding_) return;
    holding_ = false;
    released = takeHeld();
  }
  for (const HeldOption& option : released) evaluateInPage(option.optionId, option.script);
}
