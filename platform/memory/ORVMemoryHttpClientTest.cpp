// Tests of the in-memory HTTP client: which answer a request gets, the thread
// it comes on, held answers released in any order, and ending on destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "orvane/testing/ORVMemoryHttpClient.h"
#include "tests/support/ORVHttpClientContract.h"
#include "util/ORVMutex.h"

namespace {

// The scripted answers of in-memory clients, as a peer: what it is told to
// serve goes to every client it made, and to those it makes later.
class MemoryHttpPeer : public ORVHttpClientPeer {
 public:
  // Replays the script and registers the client under one lock, so a concurrent serve() is either
  // replayed here or finds the client in clients_.
  std::shared_ptr<ORVHttpClient> makeClient() override {
    auto client = std::make_shared<ORVMemoryHttpClient>();
    orv::MutexLock lock(&mutex_);
    for (const auto& [path, response] : answers_) client->setAnswerForPath(path, response);
    client->setHoldAnswers(hold_);
    clients_.push_back(client);
    return client;
  }
  // The in-memory client matches answers by path alone, so the host only has to make a URL that
  // parses.
  std::string url(const std::string& path) override { return "https://peer.orvane.test" + path; }
  void serve(const std::string& path, long status, const std::string& body, const ORVHttpHeaders& headers,
             std::chrono::milliseconds) override {
    orv::MutexLock lock(&mutex_);
    // Kept for clients made later. A path served twice is listed twice, and because the replay
    // keeps this order, the later answer wins.
    answers_.emplace_back(path, ORVMemoryHttpClient::answer(status, body, headers));
    for (const auto& weak : clients_) {
      if (auto client = weak.lock()) client->setAnswerForPath(path, answers_.back().second);
    }
  }
  // In-memory clients hold answers for every path alike.
  void stall(const std::string&) override {
    orv::MutexLock lock(&mutex_);
    hold_ = true;
    for (const auto& weak : clients_) {
      if (auto client = weak.lock()) client->setHoldAnswers(true);
    }
  }
  // Nothing is scripted for it: such a request ends with "no answer scripted".
  std::string unreachableUrl() override { return url("/cn/unscripted"); }
  // What the clients recorded, those still alive.
  std::vector<ORVHttpRequest> received() override {
    orv::MutexLock lock(&mutex_);
    // Grouped by client in the order they were made, so requests of different clients are not in
    // order of time.
    std::vector<ORVHttpRequest> all;
    for (const auto& weak : clients_) {
      if (auto client = weak.lock()) {
        // requests() returns a copy, so moving out of it leaves the client's own record whole.
        for (auto& request : client->requests()) all.push_back(std::move(request));
      }
    }
    return all;
  }

 private:
  orv::Mutex mutex_;
  std::vector<std::pair<std::string, ORVHttpResponse>> answers_ ORV_GUARDED_BY(mutex_);
  bool hold_ ORV_GUARDED_BY(mutex_) = false;
  // Weak, so the peer does not keep a client alive: when a test drops its client, the destructor
  // runs and ends the held requests.
  std::vector<std::weak_ptr<ORVMemoryHttpClient>> clients_ ORV_GUARDED_BY(mutex_);
};

ORVHttpClientBackend memoryHttpClientBackend() {
  return {"Memory", [] { return std::make_unique<MemoryHttpPeer>(); }};
}

INSTANTIATE_TEST_SUITE_P(Memory, ORVHttpClientContractTest, ::testing::Values(memoryHttpClientBackend()),
                         httpClientBackendName);

ORVHttpRequest get(const std::string& url) {
  ORVHttpRequest request;
  request.url = url;
  return request;
}

// Collects (tag, response, thread) of every completion.
using Collector = ORVHttpCompletions;

// The answer for /fixed matches with or without a query and uses up nothing from the queue. The
// requests to /other therefore draw "first" (tag 1) and the 500 (tag 3), and tag 4 finds the queue
// empty.
TEST(ORVMemoryHttpClientTest, PathAnswerThenQueueThenNoAnswer) {
  ORVMemoryHttpClient client;
  Collector collector;
  client.setAnswerForPath("/fixed", ORVMemoryHttpClient::answer(201, "fixed"));
  client.enqueueAnswer(ORVMemoryHttpClient::answer(200, "first"));
  client.enqueueAnswer(ORVMemoryHttpClient::answer(500, std::nullopt, {}, "broken"));

  client.send(get("https://a.test/fixed?x=1"), collector.completion(0));
  client.send(get("https://a.test/other"), collector.completion(1));
  client.send(get("https://a.test/fixed"), collector.completion(2));
  client.send(get("https://a.test/other"), collector.completion(3));
  client.send(get("https://a.test/other"), collector.completion(4));
  ASSERT_TRUE(client.waitUntilIdle());

  // One worker delivers in sending order, so the index in `calls` equals the tag.
  auto calls = collector.calls();
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].response.body, "fixed");
  EXPECT_EQ(calls[1].response.body, "first");
  EXPECT_EQ(calls[2].response.body, "fixed");
  EXPECT_EQ(calls[3].response.status, 500);
  EXPECT_EQ(calls[3].response.error, "broken");
  EXPECT_FALSE(calls[4].response.hasResponse);
  EXPECT_EQ(calls[4].response.error, "no answer scripted");
  EXPECT_EQ(client.requests().size(), 5u);
  EXPECT_EQ(client.requests()[3].url, "https://a.test/other");
}

TEST(ORVMemoryHttpClientTest, CompletionsAndTasksRunInOrderOnOneThreadOfTheirOwn) {
  ORVMemoryHttpClient client;
  Collector collector;
  std::atomic<bool> taskRan{false};
  // Needs no lock of its own: the worker writes it before taking the client's mutex to count the
  // task as ended, and waitUntilIdle() reads that count under the same mutex.
  std::thread::id taskThread;
  client.send(get("https://a.test/1"), collector.completion(0));
  client.runOnCompletionThread([&] {
    taskThread = std::this_thread::get_id();
    taskRan = true;
  });
  client.send(get("https://a.test/2"), collector.completion(1));
  ASSERT_TRUE(client.waitUntilIdle());
  auto calls = collector.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(taskRan);
  EXPECT_EQ(calls[0].tag, 0);
  EXPECT_EQ(calls[1].tag, 1);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[0].thread, calls[1].thread);
  EXPECT_EQ(taskThread, calls[0].thread);
}

TEST(ORVMemoryHttpClientTest, HeldAnswersEndInTheOrderReleased) {
  ORVMemoryHttpClient client;
  Collector collector;
  client.setHoldAnswers(true);
  for (int tag = 0; tag < 3; ++tag) {
    // Queued right before its own send, so tag n draws the body "n".
    client.enqueueAnswer(ORVMemoryHttpClient::answer(200, std::to_string(tag)));
    client.send(get("https://a.test/" + std::to_string(tag)), collector.completion(tag));
  }
  EXPECT_EQ(client.heldCount(), 3u);
  // Held answers count as outstanding, so the wait runs out its 20 ms and gives false.
  EXPECT_FALSE(client.waitUntilIdle(std::chrono::milliseconds(20)));
  EXPECT_TRUE(collector.calls().empty());

  // Of the held tags 0, 1, 2, index 2 is tag 2. That leaves two, so the same index is then out of
  // range, and releasing the rest delivers 0 and 1 in order.
  EXPECT_TRUE(client.releaseHeld(2));
  ASSERT_TRUE(collector.waitFor(1));
  EXPECT_FALSE(client.releaseHeld(2));
  client.releaseAllHeld();
  ASSERT_TRUE(client.waitUntilIdle());
  auto calls = collector.calls();
  ASSERT_EQ(calls.size(), 3u);
  // Each request keeps the answer it drew when sent.
  EXPECT_EQ(calls[0].tag, 2);
  EXPECT_EQ(calls[0].response.body, "2");
  EXPECT_EQ(calls[1].tag, 0);
  EXPECT_EQ(calls[2].tag, 1);
  EXPECT_EQ(calls[2].response.body, "1");
}

TEST(ORVMemoryHttpClientTest, DestroyedClientEndsHeldRequests) {
  Collector collector;
  {
    ORVMemoryHttpClient client;
    client.setHoldAnswers(true);
    // The first request draws this answer when sent, yet must not receive it: the destructor
    // replaces it with the shut-down error.
    client.enqueueAnswer(ORVMemoryHttpClient::answer(200, "never"));
    client.send(get("https://a.test/1"), collector.completion(0));
    client.send(get("https://a.test/2"), collector.completion(1));
  }
  // No wait is needed, because the client's destructor joined the worker after both completions
  // had run.
  auto calls = collector.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    EXPECT_FALSE(call.response.hasResponse);
    EXPECT_EQ(call.response.error, "the HTTP client was shut down");
  }
}

TEST(ORVMemoryHttpClientTest, ClientDestroyedFromItsOwnCompletionStillEndsTheRest) {
  Collector collector;
  auto owned = std::make_unique<ORVMemoryHttpClient>();
  ORVMemoryHttpClient* client = owned.get();
  // Without the hold, the first completion could destroy the client before the second send() uses
  // it.
  client->setHoldAnswers(true);
  // The first completion drops the client, on the completion thread itself.
  client->send(get("https://a.test/1"), [&owned](ORVHttpResponse) { owned.reset(); });
  client->send(get("https://a.test/2"), collector.completion(1));
  // Queues both answers under a single lock, so the second is already in the queue when the first
  // one destroys the client. The detached worker then still delivers it.
  client->releaseAllHeld();
  ASSERT_TRUE(collector.waitFor(1));
  EXPECT_EQ(collector.calls()[0].tag, 1);
  // Both completions run on the same worker, so the reset had finished before the second one,
  // awaited above, began.
  EXPECT_EQ(owned, nullptr);
}

}  // namespace
