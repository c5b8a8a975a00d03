// Load over the real transport: a thousand gifts in flight at once through
// libcurl to the strict reference service on loopback, sent from several host
// threads. Every gift is accepted by the service and reported to the delegate
// exactly once, under its own operation id. Run under TSan in the test command.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include "tests/service/ORVLiveServiceSupport.h"

namespace {

// Counts each set-option result by its operation id, and lets a test wait.
class GiftCounter : public ORVGameEngineEventProtocol {
 public:
  struct Count {
    int calls = 0;
    int accepted = 0;
    std::string optionId;
    std::optional<std::string> reason;
  };
  void onMessage(const std::string&, const std::string&) override {}
  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool ok,
                         const std::optional<std::string>& reason) override {
    std::lock_guard<std::mutex> lock(mutex_);
    Count& count = counts_[operationId];
    ++count.calls;
    if (ok) ++count.accepted;
    count.optionId = optionId;
    count.reason = reason;
    ++total_;
    changed_.notify_all();
  }
  void onGetOptionResult(int64_t operationId, const std::string&, bool, const std::string&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[operationId].calls;
    ++total_;
    changed_.notify_all();
  }
  // Waits until `total` results have arrived; false after `timeout`.
  bool waitFor(size_t total, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return total_ >= total; });
  }
  std::map<int64_t, Count> counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int64_t, Count> counts_;
  size_t total_ = 0;
};

class ORVLiveLoadTest : public ORVLiveServiceTest {
 protected:
  // The service with a thread for every connection the client may hold open.
  void startServiceWithThreads(size_t threads) {
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_ + "/games";
    config.tokens = {kToken};
    config.threads = threads;
    config.printAddress = false;
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
    ASSERT_TRUE(ORVSettings::setProductionEndpoint(service_->origin()));
    ASSERT_TRUE(ORVSettings::setTestEndpoint(service_->origin()));
  }
};

TEST_F(ORVLiveLoadTest, AThousandGiftsInFlightOverCurlEachEndExactlyOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  constexpr size_t kGifts = size_t{kThreads} * kPerThread;
  startServiceWithThreads(kGifts + 16);
  auto counter = std::make_shared<GiftCounter>();
  context_->setDelegate(counter);
  auto options = std::make_shared<ORVGameOptions>();
  options->setGameId("g1");
  options->setRoomId("r1");
  options->setUserId("player-9");
  engine().setGameOptions(options);
  // Each answer waits a moment, so the gifts pile up in flight together.
  ORVServiceFault held;
  held.delay = std::chrono::milliseconds(500);
  service_->setFault("/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/player-9/send/gift", held);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        const int64_t id = int64_t{t} * kPerThread + i;
        const std::string gift = "{\"gift\":\"star\",\"n\":" + std::to_string(id) + "}";
        EXPECT_EQ(engine().setOptionWithOperationId(id, ORVOptionIDSendGift, gift), ORVStatusOK);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  ASSERT_TRUE(counter->waitFor(kGifts, std::chrono::seconds(60))) << "a gift never ended";
  // A second result for any gift would show up here.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::map<int64_t, GiftCounter::Count> counts = counter->counts();
  ASSERT_EQ(counts.size(), kGifts);
  for (const auto& [id, count] : counts) {
    SCOPED_TRACE("operation " + std::to_string(id));
    ASSERT_GE(id, 0);
    ASSERT_LT(id, static_cast<int64_t>(kGifts));
    EXPECT_EQ(count.calls, 1);
    EXPECT_EQ(count.accepted, 1) << count.reason.value_or("");
    EXPECT_EQ(count.optionId, ORVOptionIDSendGift);
  }
  // The service took each gift once, with its operation id and its own body.
  std::map<std::string, std::string> bodies;
  for (const ORVServiceEvent& event : service_->eventsForRoom("r1")) {
    EXPECT_EQ(event.kind, "gift");
    EXPECT_TRUE(bodies.emplace(event.operationId, event.body).second) << "gift " << event.operationId << " twice";
  }
  ASSERT_EQ(bodies.size(), kGifts);
  for (size_t id = 0; id < kGifts; id += 97) {
    EXPECT_EQ(bodies[std::to_string(id)], "{\"gift\":\"star\",\"n\":" + std::to_string(id) + "}");
  }
}

}  // namespace
