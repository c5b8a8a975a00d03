// Load and concurrency on the in-memory platform: host threads call every
// operation while answers arrive, the page posts messages, the host changes
// its records and the logger is reconfigured, with 10,000 requests in flight
// at once. Every request ends exactly once. Run under TSan in the test command.
#include <atomic>
#include <map>
#include <set>

#include "engine/ORVScriptChannel.h"
#include "tests/support/ORVEngineTestSupport.h"

namespace {

// Counts each result callback by its operation id.
class CountingDelegate : public ORVGameEngineEventProtocol {
 public:
  // Messages sort by key alone: the page's posts below use key "k" and so land in the second
  // counter, apart from the game states that the joins are checked against.
  void onMessage(const std::string& key, const std::string&) override {
    if (key == ORVOptionIDGameState)
      gameStates_.fetch_add(1);
    else
      pageMessages_.fetch_add(1);
  }
  // The outcome is ignored, so a refused request counts as ended just like an accepted one.
  void onSetOptionResult(int64_t operationId, const std::string&, bool,
                         const std::optional<std::string>&) override {
    record(operationId);
  }
  void onGetOptionResult(int64_t operationId, const std::string&, bool, const std::string&) override {
    record(operationId);
  }
  // Hands out a copy made under the lock, so the test can walk it without holding the mutex.
  std::map<int64_t, int> results() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_;
  }
  int gameStates() const { return gameStates_.load(); }
  int pageMessages() const { return pageMessages_.load(); }

 private:
  void record(int64_t operationId) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A new id starts from zero, so a repeated callback shows as a count of 2 rather than
    // vanishing into the first.
    ++results_[operationId];
  }
  mutable std::mutex mutex_;
  std::map<int64_t, int> results_;
  std::atomic<int> gameStates_{0};
  std::atomic<int> pageMessages_{0};
};

class ORVLoadTest : public ORVEngineTestBase {};

TEST_F(ORVLoadTest, TenThousandRequestsInFlightEachEndExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2500;
  auto counting = std::make_shared<CountingDelegate>();
  context_->setDelegate(counting);
  auto container = views().createContainer(ORVRect{0, 0, 320, 480});
  ASSERT_EQ(showGame(container, "https://game.example/g1"), ORVStatusOK);
  // This shared pointer keeps the view alive for the page thread, whatever leaveGame does to the
  // engine's own reference.
  auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  ASSERT_NE(webView, nullptr);

  // Set after the first game is shown, so the held count asserted below covers only what the host
  // threads send.
  http().setHoldAnswers(true);
  std::atomic<int> loads{0};
  std::atomic<bool> hostDone{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop moves on while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // Each thread gets its own range, so no id repeats: thread 2 at i = 7 uses 5007, and all
        // ids together run from 0 to 9999.
        const int64_t id = int64_t{t} * kPerThread + i;
        switch (i % 5) {
          case 0:
            EXPECT_EQ(engine().setOptionWithOperationId(id, ORVOptionIDSendGift, std::string("{}")), 0);
            break;
          case 1:
            EXPECT_EQ(engine().setOptionWithOperationId(id, ORVOptionIDSendBarrage, std::string("hi")), 0);
            break;
          case 2:
            EXPECT_EQ(engine().getOptionWithOperationId(id, ORVOptionIDGetGameList, std::string("{}")), 0);
            break;
          case 3:
            EXPECT_EQ(engine().loadGameWithOptions(options(), container), 0);
            loads.fetch_add(1);
            break;
          default:
            EXPECT_EQ(engine().setOptionWithOperationId(id, "custom", std::string("{\"n\":1}")), 0);
            break;
        }
        // Cheap host calls in between: token, records, option reads.
        if (i % 7 == 0) engine().renewToken(orvtest::canaryToken("-" + std::to_string(i)));
        // Neither 11 nor 13 shares a factor with 5, so over the loop these extra calls follow
        // every kind of operation in the switch.
        if (i % 11 == 0) context_->setUid("u" + std::to_string(i));
        if (i % 13 == 0) {
          // The id -1 lies outside the threads' ranges: a callback for this refused call would add
          // an entry and break the result count below.
          EXPECT_EQ(engine().getOptionWithOperationId(-1, "unknown", std::nullopt), -2);
        }
      }
    });
  }
  // Meanwhile the page posts, the game is left, and the logger is reconfigured.
  std::thread page([&] {
    // Runs until the host threads are done, so hostDone must be set before this thread is joined,
    // or the join would never return.
    for (int i = 0; !hostDone.load(); ++i) {
      webView->postMessage(orv::kScriptMessageChannel,
                           ORVScriptValue::object({{"key", ORVScriptValue::string("k")},
                                                   {"jsonObject", ORVScriptValue::object({})}}));
      if (i % 50 == 0) {
        ORVLogger::sharedLogger().configWith(
            std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelInfo));
      }
      if (i % 100 == 0) engine().leaveGame();
      // Main-queue work runs here, on the page thread, while the host threads are still calling
      // the engine.
      mainQueue().drain();
    }
  });
  for (auto& thread : threads) thread.join();
  hostDone.store(true);
  page.join();

  // Of the five kinds of call, gift, barrage, game list and join are expected to wait here, but
  // not "custom": 4 * 2500 * 4 / 5 = 8000.
  const size_t inFlight = http().heldCount();
  EXPECT_EQ(inFlight, size_t{kThreads} * kPerThread * 4 / 5) << "every service request waits in flight";
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle(std::chrono::seconds(120)));
  // The released answers may have queued more main-queue work, and the page thread that drained it
  // has ended.
  mainQueue().drain();

  std::map<int64_t, int> results = counting->results();
  // Only gift, barrage and game list report under an operation id: 10000 * 3 / 5 = 6000.
  EXPECT_EQ(results.size(), size_t{kThreads} * kPerThread * 3 / 5);
  for (const auto& [id, count] : results) ASSERT_EQ(count, 1) << "operation " << id;
  EXPECT_EQ(counting->gameStates(), loads.load()) << "every join ended in one GAME_STATE";
  // No exact number can be expected, since the page loop turns for as long as the host threads
  // take.
  EXPECT_GT(counting->pageMessages(), 0);
}

}  // namespace
