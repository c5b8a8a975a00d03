// The host side of the engine's benchmark programs: a delegate that counts
// what it hears, and the engine set up as a host sets it up (context, INFO
// logging to a file in the scratch folder), on the desktop platform with the
// keychain in memory so that a run leaves nothing in the user's keyring.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogConfig.h"
#include "orvane/ORVLogger.h"
#include "orvane/ORVPlatform.h"
#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"
#include "util/ORVMutex.h"

namespace orvbench {

// The desktop platform with an in-memory keychain.
class DesktopPlatformWithMemoryKeychain : public ORVPlatformWrapper {
 public:
  DesktopPlatformWithMemoryKeychain() : ORVPlatformWrapper(ORVPlatform::createDefault()) {}
  ORVKeychain& keychain() override { return keychain_; }

 private:
  ORVMemoryKeychain keychain_;
};

// Counts the page's messages by key and the set-option results; any thread.
class CountingDelegate : public ORVGameEngineEventProtocol {
 public:
  void onMessage(const std::string& key, const std::string& message) override {
    if (key == "bench") {
      benchMessages.fetch_add(1, std::memory_order_relaxed);
    } else if (key == "count") {
      orv::MutexLock lock(&mutex_);
      lastCount_ = message;
      counts.fetch_add(1, std::memory_order_release);
    } else if (key == "ready") {
      ready.fetch_add(1, std::memory_order_release);
    } else {
      other.fetch_add(1, std::memory_order_relaxed);
    }
    messages.fetch_add(1, std::memory_order_release);
  }
  void onSetOptionResult(int64_t, const std::string&, bool result,
                         const std::optional<std::string>&) override {
    bool reached = false;
    {
      orv::MutexLock lock(&mutex_);
      ++results_;
      if (!result) ++refused_;
      reached = results_ >= awaited_;
    }
    // The waiter is woken once, when its count is in, as a host that waits
    // for a burst would do it, not for every result.
    if (reached) resultsChanged_.notifyAll();
  }
  void onGetOptionResult(int64_t, const std::string&, bool, const std::string&) override {}

  // Waits until `count` set-option results have come; false after `seconds`.
  bool waitForResults(long count, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    orv::MutexLock lock(&mutex_);
    awaited_ = count;
    while (results_ < count) {
      if (!resultsChanged_.waitUntil(mutex_, deadline)) break;
    }
    awaited_ = std::numeric_limits<long>::max();
    return results_ >= count;
  }
  long refused() const {
    orv::MutexLock lock(&mutex_);
    return refused_;
  }
  std::string lastCount() const {
    orv::MutexLock lock(&mutex_);
    return lastCount_;
  }

  std::atomic<long> messages{0};
  std::atomic<long> benchMessages{0};
  std::atomic<long> counts{0};
  std::atomic<long> ready{0};
  std::atomic<long> other{0};

 private:
  mutable orv::Mutex mutex_;
  orv::CondVar resultsChanged_;
  long results_ ORV_GUARDED_BY(mutex_) = 0;
  long refused_ ORV_GUARDED_BY(mutex_) = 0;
  long awaited_ ORV_GUARDED_BY(mutex_) = std::numeric_limits<long>::max();  // by waitForResults()
  std::string lastCount_ ORV_GUARDED_BY(mutex_);
};

inline OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }

// Points the engine at the service at `origin`, sets it up with `delegate` and
// logging at `level` to "<dir>/OrvaneGame.log"; exits with a message when any
// step is refused.
inline void setUpEngine(const std::string& origin, const std::shared_ptr<CountingDelegate>& delegate,
                        const std::string& dir, ORVUInteger level = ORVLogLevelInfo) {
  if (!ORVSettings::setProductionEndpoint(origin)) {
    std::fprintf(stderr, "the endpoint %s is refused\n", origin.c_str());
    std::exit(1);
  }
  auto context = std::make_shared<ORVGameContext>();
  context->setAppId(kAppId);
  context->setUid(kUid);
  context->setNaloToken(std::string(kToken));
  context->setDelegate(delegate);
  context->setLogconfig(std::make_shared<ORVLogConfig>(dir + "/OrvaneGame.log", 64 * 1024, level));
  if (engine().setupEngineWithGameContext(context) != ORVStatusOK) {
    std::fprintf(stderr, "the engine refuses its set-up\n");
    std::exit(1);
  }
}

inline void setUpEngine(const ORVGameService& service, const std::shared_ptr<CountingDelegate>& delegate,
                        const std::string& dir, ORVUInteger level = ORVLogLevelInfo) {
  setUpEngine(service.origin(), delegate, dir, level);
}

// Asks the engine to load the benchmark game into `container`; exits when refused.
inline void loadBenchGame(const std::shared_ptr<ORVView>& container) {
  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId(kGameId);
  options->setRoomId(kRoomId);
  options->setUserId(kUserId);
  options->setRole(kRole);
  options->setLanguage(kLanguage);
  if (engine().loadGameWithOptions(options, container) != ORVStatusOK) {
    std::fprintf(stderr, "the engine refuses to load the game\n");
    std::exit(1);
  }
}

// Times a load of the benchmark game into `container` until the page's first
// message, in seconds; with `later` a first load is shown ready and left before
// it. `runUntil(done, what)` runs the toolkit's loop. *loads is the number of
// loads made, each of which should end in one ready message.
template <class RunUntil>
double timeReadyLoad(const std::shared_ptr<ORVView>& container, const CountingDelegate& delegate, bool later,
                     RunUntil runUntil, long* loads) {
  *loads = 1;
  if (later) {
    loadBenchGame(container);
    runUntil([&] { return delegate.ready.load() == 1; }, "the first load's ready message");
    engine().leaveGame();
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    *loads = 2;
  }
  const long before = delegate.messages.load();
  const double start = now();
  loadBenchGame(container);
  runUntil([&] { return delegate.messages.load() > before; }, "the page's first message");
  const double elapsed = now() - start;
  engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  return elapsed;
}

}  // namespace orvbench
