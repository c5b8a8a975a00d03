// The engine's private state: its records, the game's views and the guard of
// the game page. Each record is read and replaced under the one mutex and
// handed out as a shared pointer, so no lock is held while it is used.
#pragma once

#include <atomic>
#include <memory>

#include "engine/ORVGamePageGuard.h"
#include "orvane/OrvaneGameEngine.h"
#include "util/ORVMutex.h"

struct OrvaneGameEngine::State {
  // Which page speaks for the game; made with the engine, never replaced.
  ORVGamePageGuard pageGuard;
  std::atomic<bool> devEnv{false};
  orv::Mutex mutex;
  std::shared_ptr<ORVGameContext> gameContext ORV_GUARDED_BY(mutex);
  std::shared_ptr<ORVWebView> webview ORV_GUARDED_BY(mutex);
  std::shared_ptr<ORVView> containerView ORV_GUARDED_BY(mutex);
  std::shared_ptr<ORVGameOptions> gameOptions ORV_GUARDED_BY(mutex);
};
