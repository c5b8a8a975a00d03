// The engine's private state: its records, the game's views, the guard of
// the game page and the game's life. Each record is read and replaced under the one mutex and
// handed out as a shared pointer, so no lock is held while it is used.
#pragma once

#include <atomic>
#include <memory>

#include "engine/ORVGamePageGuard.h"
#include "engine/ORVShownGame.h"
#include "orvane/OrvaneGameEngine.h"
#include "util/ORVMutex.h"

struct OrvaneGameEngine::State {
  explicit State(OrvaneGameEngine& engine)
      : pageGuard([this](ORVWebView& webView, const std::string& url, bool followed) {
          shownGame.navigatedAway(webView, url, followed);
        }),
        shownGame(engine, pageGuard) {}

  // Which page speaks for the game; made with the engine, never replaced.
  ORVGamePageGuard pageGuard;
  // The loads, the page's events and the options held for it; likewise.
  ORVShownGame shownGame;
  std::atomic<bool> devEnv{false};
  orv::Mutex mutex;
  std::shared_ptr<ORVGameContext> gameContext ORV_GUARDED_BY(mutex);
  std::shared_ptr<ORVWebView> webview ORV_GUARDED_BY(mutex);
  std::shared_ptr<ORVView> containerView ORV_GUARDED_BY(mutex);
  std::shared_ptr<ORVGameOptions> gameOptions ORV_GUARDED_BY(mutex);
};
