// In-process figures, per operation, with Google Benchmark: the signature of a
// seven-entry signed set, the intake of one 1 KiB script message, one error
// envelope, and a log call that the level filter drops. The dropped log call
// must not allocate: this program counts every allocation made inside it
// (through a replaced global operator new) and exits non-zero when there was any.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "bench/ORVBenchSupport.h"
#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVLogConfig.h"
#include "orvane/ORVLogger.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVRequestSigning.h"
#include "tests/support/ORVTestCanary.h"

// --- allocation counting: only inside a window that a benchmark opens on its own thread.
//
// ThreadSanitizer's runtime brings its own operator new, which cannot be
// replaced: a TSan build reports allocs_per_op as -1 (not counted).

#if defined(__SANITIZE_THREAD__)
#define ORV_BENCH_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_BENCH_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef ORV_BENCH_COUNTS_ALLOCATIONS
#define ORV_BENCH_COUNTS_ALLOCATIONS 1
#endif

namespace {

thread_local bool tlCounting = false;
std::atomic<unsigned long> gCountedAllocations{0};

}  // namespace

#if ORV_BENCH_COUNTS_ALLOCATIONS
namespace {

void* allocate(std::size_t size) {
  if (tlCounting) gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  if (tlCounting) gCountedAllocations.fetch_add(1, std::memory_order_relaxed);
  std::size_t alignment = static_cast<std::size_t>(align);
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  if (void* p = std::aligned_alloc(alignment, rounded ? rounded : alignment)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace {

constexpr const char orvLogClass[] = "OrvaneGameEngine";

// Runs `operation` once per iteration and reports, next to the time, how many
// allocations one operation made ("allocs_per_op"; every benchmark carries the
// same counters, as the CSV output that scripts/bench reads requires).
// Answers the allocations counted.
template <typename Operation>
unsigned long measure(benchmark::State& state, const char* label, Operation&& operation) {
  state.SetLabel(label);
  unsigned long before = gCountedAllocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    tlCounting = true;
    operation();
    tlCounting = false;
  }
  unsigned long made = gCountedAllocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_op"] =
      ORV_BENCH_COUNTS_ALLOCATIONS
          ? benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations)
          : benchmark::Counter(-1);
  return made;
}

// --- signing

void BM_SignWithDictSevenEntries(benchmark::State& state) {
  const std::map<std::string, std::string> signedSet = {
      {"appId", "1461564080052506636"},
      {"gameId", "1468180338417074177"},
      {"roomId", "room-8812"},
      {"userId", "user-42"},
      {"role", "1"},
      {"timestamp", "1699967109007"},
      {"expireTime", "1699967139007"},
  };
  measure(state, "signWithDict of a seven-entry set",
          [&] { benchmark::DoNotOptimize(orv::signWithDict(signedSet)); });
}
BENCHMARK(BM_SignWithDictSevenEntries);

// --- the script-message intake

// Counts what the page's messages deliver; on the benchmark's thread only.
class CountingDelegate : public ORVGameEngineEventProtocol {
 public:
  void onMessage(const std::string&, const std::string& message) override {
    ++messages;
    bytes += message.size();
  }
  void onSetOptionResult(int64_t, const std::string&, bool, const std::optional<std::string>&) override {}
  void onGetOptionResult(int64_t, const std::string&, bool, const std::string&) override {}
  long messages = 0;
  size_t bytes = 0;
};

// The engine set up on the in-memory platform as a host sets it up (a
// delegate, INFO logging to a file), with one in-memory web view whose
// registry the messages come through.
class EngineOnMemoryPlatform {
 public:
  EngineOnMemoryPlatform() : dir_(""), delegate_(std::make_shared<CountingDelegate>()) {
    ORVPlatform::setCurrent(platform_);
    auto context = std::make_shared<ORVGameContext>();
    context->setAppId("bench-app");
    context->setUid("bench-host-user");
    context->setNaloToken(std::string(orvtest::kCanary));
    context->setDelegate(delegate_);
    context->setLogconfig(
        std::make_shared<ORVLogConfig>(dir_.path() + "/OrvaneGame.log", 64 * 1024, ORVLogLevelInfo));
    OrvaneGameEngine& engine = OrvaneGameEngine::sharedInstance();
    ok_ = engine.setupEngineWithGameContext(context) == ORVStatusOK;
    // A game joined and shown, so that its page speaks for it.
    auto container = platform_->memoryViews().createContainer(ORVRect{0, 0, 800, 600});
    platform_->memoryHttpClient().enqueueAnswer(ORVMemoryHttpClient::answer(
        200, R"({"code":0,"msg":"ok","data":{"joinUrl":"https://games.example/bench/index.html"}})"));
    auto options = std::make_shared<ORVGameOptions>();
    options->setGameId("bench");
    options->setRoomId("r1");
    options->setUserId("u1");
    ok_ = ok_ && engine.loadGameWithOptions(options, container) == ORVStatusOK;
    platform_->memoryHttpClient().waitUntilIdle();
    platform_->memoryViews().mainQueue().drain();
    webView_ = std::dynamic_pointer_cast<ORVMemoryWebView>(engine.webview());
  }
  bool ok() const { return ok_ && webView_; }
  ORVUserContentController& registry() { return webView_->userContentController(); }
  CountingDelegate& delegate() { return *delegate_; }

 private:
  orvbench::ScratchDir dir_;
  std::shared_ptr<ORVMemoryPlatform> platform_ = std::make_shared<ORVMemoryPlatform>();
  std::shared_ptr<CountingDelegate> delegate_;
  std::shared_ptr<ORVMemoryWebView> webView_;
  bool ok_ = false;
};

// A page message whose "jsonObject" is 1 KiB of JSON text: a score board of
// players, as a game reports it.
ORVScriptMessage oneKiBMessage() {
  ORVScriptValue players = ORVScriptValue::array();
  for (int i = 0; i < 22; ++i) {
    players.append(ORVScriptValue::object({{"id", ORVScriptValue::string("player-" + std::to_string(i))},
                                           {"score", ORVScriptValue::number(1000 + 37 * i)},
                                           {"alive", ORVScriptValue::boolean(i % 3 != 0)}}));
  }
  ORVScriptValue jsonObject = ORVScriptValue::object({{"round", ORVScriptValue::number(7)},
                                                      {"state", ORVScriptValue::string("playing")},
                                                      {"players", players}});
  return ORVScriptMessage{
      "orvaneJSBridge_onMessage",
      ORVScriptValue::object({{"key", ORVScriptValue::string("GAME_SCORE")}, {"jsonObject", jsonObject}})};
}

void BM_IntakeOneKiBMessage(benchmark::State& state) {
  static EngineOnMemoryPlatform host;
  if (!host.ok()) {
    state.SkipWithError("cannot set the engine up");
    return;
  }
  const ORVScriptMessage message = oneKiBMessage();
  const size_t size = message.body->member("jsonObject")->jsonText().value_or("").size();
  if (size < 1000 || size > 1050) {
    state.SkipWithError("the message is not 1 KiB");
    return;
  }
  const long before = host.delegate().messages;
  measure(state, "one intake of a 1 KiB message",
          [&] { OrvaneGameEngine::sharedInstance().userContentController(host.registry(), message); });
  if (host.delegate().messages - before != static_cast<long>(state.iterations())) {
    state.SkipWithError("a message was not delivered");
  }
}
BENCHMARK(BM_IntakeOneKiBMessage);

// --- the error envelope

void BM_ErrorEnvelope(benchmark::State& state) {
  const nlohmann::json msg = "Failed to connect to the game service";
  measure(state, "one error envelope", [&] {
    benchmark::DoNotOptimize(orv::errStringWithState(orv::kGameNetworkError, orv::kErrorCodeNoResponse, msg));
  });
}
BENCHMARK(BM_ErrorEnvelope);

// --- a log call below the configured level

// The shared logger configured at INFO with an open log file, as an engine runs.
class ConfiguredLogger {
 public:
  explicit ConfiguredLogger(ORVInteger fileSizeInKB = 1024) : dir_("") {
    ok_ = ORVLogger::sharedLogger().configWith(std::make_shared<ORVLogConfig>(
              dir_.path() + "/OrvaneGame.log", fileSizeInKB, ORVLogLevelInfo)) == 0;
  }
  bool ok() const { return ok_; }

 private:
  orvbench::ScratchDir dir_;
  bool ok_ = false;
};

// Allocations made by filtered-out log calls, over every run; must stay 0.
unsigned long gFilteredAllocations = 0;

void BM_FilteredOutLogCall(benchmark::State& state) {
  static ConfiguredLogger configured;
  if (!configured.ok()) {
    state.SkipWithError("cannot configure the logger");
    return;
  }
  long operationId = 0;
  gFilteredAllocations += measure(state, "a DEBUG log call with INFO configured", [&] {
    ORV_LOG_DEBUG(orv::format("sendGift operationId:%ld optionId:SEND_GIFT", operationId));
    ++operationId;
  });
}
BENCHMARK(BM_FilteredOutLogCall);

// --- an INFO log call of a large message, to the console and the file

// A message of `size` bytes as a page's JSON text reads: printable text, its
// escapes written out, so the escaping scans it all and finds nothing to change.
std::string largeMessage(size_t size) {
  static constexpr std::string_view kPiece =
      R"({"id":"player-17","score":1369,"note":"line one\nline two"},)";
  std::string text;
  text.reserve(size);
  while (text.size() + kPiece.size() <= size) text += kPiece;
  text.append(size - text.size(), 'x');
  return text;
}

// The calling thread's time for one INFO line of range(0) bytes, waits for
// room behind the write queue included, as the page's messages pay it.
void BM_InfoLogCallLargeMessage(benchmark::State& state) {
  // The file's limit as the engine programs set it, far above what a run writes.
  static ConfiguredLogger configured(64 * 1024);
  if (!configured.ok()) {
    state.SkipWithError("cannot configure the logger");
    return;
  }
  const std::string message = largeMessage(static_cast<size_t>(state.range(0)));
  const std::string label = "an INFO log call of a " + std::to_string(state.range(0)) + "-byte message";
  measure(state, label.c_str(), [&] { ORV_LOG_INFO(message); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InfoLogCallLargeMessage)->Arg(10 << 10)->Arg(1 << 20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gFilteredAllocations != 0) {
    std::fprintf(stderr, "a filtered-out log call allocated: %lu allocations\n", gFilteredAllocations);
    return 1;
  }
  return 0;
}
