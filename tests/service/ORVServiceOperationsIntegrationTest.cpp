// Gifts, barrage comments and the game list end to end: the engine's
// operations, libcurl, and the strict reference service that recomputes the
// body digest and the signature; and the room's event stream that a game hears.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "tests/service/ORVLiveServiceSupport.h"

namespace {

// Records the results of set- and get-option and lets a test wait for them.
class ResultDelegate : public ORVGameEngineEventProtocol {
 public:
  // One shape for both callbacks: text holds the reason of a set, which may be absent, or the
  // output of a get, which is always present.
  struct Result {
    int64_t operationId;
    std::string optionId;
    bool ok;
    std::optional<std::string> text;
  };
  void onMessage(const std::string&, const std::string&) override {}
  void onSetOptionResult(int64_t operationId, const std::string& optionId, bool ok,
                         const std::optional<std::string>& reason) override {
    add({operationId, optionId, ok, reason});
  }
  void onGetOptionResult(int64_t operationId, const std::string& optionId, bool ok,
                         const std::string& outOption) override {
    add({operationId, optionId, ok, outOption});
  }
  // Counts all results since the delegate was made, not just new ones, so a second operation waits
  // for 2. After 30 seconds it returns whatever has arrived, so callers assert the size before
  // they index.
  std::vector<Result> waitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return results_.size() >= count; });
    return results_;
  }

 private:
  void add(Result result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(std::move(result));
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Result> results_;
};

class ORVServiceOperationsIntegrationTest : public ORVLiveServiceTest {
 protected:
  void SetUp() override {
    ORVLiveServiceTest::SetUp();
    delegate_ = std::make_shared<ResultDelegate>();
    context_->setDelegate(delegate_);
    auto options = std::make_shared<ORVGameOptions>();
    options->setGameId("g1");
    options->setRoomId("r1");
    options->setUserId("player-9");
    engine().setGameOptions(options);  // as the last load leaves them
  }

  // Parses with exceptions off: malformed text gives a discarded value instead of a throw here,
  // and absent text gives JSON null.
  static nlohmann::json parsed(const std::optional<std::string>& text) {
    return text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
  }

  std::shared_ptr<ResultDelegate> delegate_;
};

TEST_F(ORVServiceOperationsIntegrationTest, GiftAndBarrageAreAcceptedByTheStrictService) {
  startService();
  // The é takes two bytes in UTF-8, so a digest or length counted in characters would not match
  // the body that arrives.
  const std::string gift = "{\"gift\":\"rosé\",\"count\":2}";
  const std::string comment = "{\"text\":\"gg & well played = fun\"}";
  ASSERT_EQ(engine().setOptionWithOperationId(11, ORVOptionIDSendGift, gift), ORVStatusOK);
  ASSERT_EQ(engine().setOptionWithOperationId(-12, ORVOptionIDSendBarrage, comment), ORVStatusOK);
  auto results = delegate_->waitFor(2);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& result : results) {
    SCOPED_TRACE(result.optionId);
    EXPECT_TRUE(result.ok) << result.text.value_or("");
    EXPECT_EQ(result.text, std::nullopt);
    // The two operations may end in either order, so the expected id follows from the option: 11
    // for SEND_GIFT, otherwise -12.
    EXPECT_EQ(result.operationId, result.optionId == "SEND_GIFT" ? 11 : -12);
  }
  auto events = service_->eventsForRoom("r1");
  ASSERT_EQ(events.size(), 2u);
  // Keyed by kind because the order of arrival is not fixed. With two events in all, a doubled
  // gift would leave the barrage entry empty and fail below.
  std::map<std::string, std::string> bodies;
  for (const auto& event : events) {
    bodies[event.kind] = event.body;
    EXPECT_EQ(event.userId, "player-9");
    EXPECT_EQ(event.uid, "user-1");
  }
  EXPECT_EQ(bodies["gift"], gift);
  EXPECT_EQ(bodies["barrage"], comment);
}

TEST_F(ORVServiceOperationsIntegrationTest, GameListIsReturnedAsCompactJson) {
  startService();
  ASSERT_EQ(
      engine().getOptionWithOperationId(5, ORVOptionIDGetGameList, R"({"page":1,"limit":1,"language":"fr"})"),
      ORVStatusOK);
  auto results = delegate_->waitFor(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok) << results[0].text.value_or("");
  nlohmann::json list = parsed(results[0].text);
  EXPECT_EQ(list["total"], 2);
  ASSERT_EQ(list["games"].size(), 1u);
  EXPECT_EQ(list["games"][0]["gameId"], "g1");
  EXPECT_EQ(list["games"][0]["name"], "Jeu Un");
  // dump() also writes the keys in sorted order, so the returned text must have them in that order
  // too.
  EXPECT_EQ(*results[0].text, list.dump());  // compact: no white space added
}

TEST_F(ORVServiceOperationsIntegrationTest, TheServicesRefusalReachesTheDelegateAsItsCodeAndMessage) {
  // Read once, so the service's clock stands still at this value plus 60000 ms while the client's
  // moves on: a request sent 2 seconds later is 58 seconds old to the service.
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The service's clock runs a minute ahead: every request has expired when it arrives.
  startService(false, [now] { return now + 60000; });
  ASSERT_EQ(engine().setSendGiftWithOperationId(1, "{}"), ORVStatusOK);
  auto expired = delegate_->waitFor(1);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_FALSE(expired[0].ok);
  nlohmann::json envelope = parsed(expired[0].text);
  EXPECT_EQ(envelope["state"], "game_platform_error");
  EXPECT_EQ(envelope["data"]["code"], ORVServiceCodeOutsideTimeWindow);
  EXPECT_EQ(envelope["data"]["msg"], "the request has expired");

  // The clock still makes requests expire, yet the token's code is expected, so the service has to
  // check the token before the time.
  service_->setTokens({orvtest::canaryToken("-another")});
  ASSERT_EQ(engine().getGameListWithOperationId(2, std::string("{}")), ORVStatusOK);
  // Two in total: the first is the expired gift recorded above, so index 1 is the game list's
  // refusal, delivered as the get's output text.
  auto refused = delegate_->waitFor(2);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_FALSE(refused[1].ok);
  envelope = parsed(refused[1].text);
  EXPECT_EQ(envelope["data"]["code"], ORVServiceCodeBadToken);
  EXPECT_EQ(envelope["data"]["msg"], "the token is not accepted");
}

TEST_F(ORVServiceOperationsIntegrationTest, TheRoomsEventStreamCarriesTheGiftToTheGame) {
  startService();
  std::mutex mutex;
  std::condition_variable changed;
  std::string stream;
  bool subscribed = false;
  std::atomic<bool> stop{false};
  // Get() blocks for as long as the stream lasts, so it needs its own thread; it ends when the
  // receiver returns false or the connection closes.
  std::thread listener([&] {
    httplib::Client client(service_->origin());
    client.Get(service_->roomEventsTarget("app1", "g1", "r1"), [&](const char* data, size_t size) {
      std::lock_guard<std::mutex> lock(mutex);
      stream.append(data, size);
      subscribed = true;  // the first keep-alive comes once the stream watches the room
      changed.notify_all();
      return !stop.load();
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return subscribed; }));
  }
  ASSERT_EQ(engine().setSendGiftWithOperationId(3, R"({"gift":"star","count":4})"), ORVStatusOK);
  ASSERT_EQ(delegate_->waitFor(1).size(), 1u);
  {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return stream.find("event: gift\n") != std::string::npos;
    })) << stream;
    size_t data = stream.find("data: ", stream.find("event: gift\n"));
    ASSERT_NE(data, std::string::npos);
    // Skips the 6 characters of "data: " and stops before the line end. With data at 10 and the
    // newline at 18, substr(16, 2) yields {}.
    nlohmann::json event = nlohmann::json::parse(stream.substr(data + 6, stream.find('\n', data) - data - 6));
    EXPECT_EQ(event, (nlohmann::json{{"gift", "star"}, {"count", 4}, {"from", "player-9"}}));
  }
  // The receiver reads the flag only when data arrives, so an idle stream is ended by stopping the
  // service; join() comes last, or it could wait on an open stream.
  stop = true;
  service_->stop();
  listener.join();
}

}  // namespace
