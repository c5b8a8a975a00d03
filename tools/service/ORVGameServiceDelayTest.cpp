// The service's answer delay: every kind of answer (an operation, a refused
// one, a game page, the bridge script, an unknown path) waits at least the
// delay and is otherwise the answer the service gives without one; stopping
// ends a wait at once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "tests/support/ORVTestFolder.h"
#include "tools/service/ORVGameService.h"

namespace {

class ORVGameServiceDelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-service-delay");
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/games/g1");
    std::ofstream(dir_ + "/games/g1/index.html") << "<html>g1</html>";
    std::ofstream(dir_ + "/bridge.js") << "// the bridge\n";
  }
  void TearDown() override { orvtest::removeTestFolder(dir_); }

  std::unique_ptr<ORVGameService> start(std::chrono::milliseconds delay) {
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_ + "/games";
    config.bridgeScriptPath = dir_ + "/bridge.js";
    config.tokens = {"token-1"};
    config.printAddress = false;
    config.answerDelay = delay;
    auto service = std::make_unique<ORVGameService>(config);
    std::string error;
    EXPECT_TRUE(service->start(&error)) << error;
    return service;
  }

  std::string dir_;
};

struct Answer {
  int status = -1;  // -1: no answer
  std::string body;
};

Answer get(const std::string& origin, const std::string& target) {
  httplib::Client client(origin);
  client.set_connection_timeout(30);
  client.set_read_timeout(60);
  httplib::Result result = client.Get(target.c_str());
  if (!result) return {};
  return {result->status, result->body};
}

TEST_F(ORVGameServiceDelayTest, EveryAnswerWaitsTheDelayAndIsTheAnswerWithoutIt) {
  constexpr auto kDelay = std::chrono::milliseconds(300);
  auto plain = start(std::chrono::milliseconds(0));
  auto delayed = start(kDelay);
  struct Case {
    const char* what;
    const char* target;
    int status;
  } cases[] = {
      {"an operation refused for its missing token", "/cn/v1.0/projects/app1/game-service/games", 200},
      {"a game page", "/games/g1/index.html", 200},
      {"the bridge script", "/games/orvane-bridge.js", 200},
      {"a missing page", "/games/g9/index.html", 404},
      {"an unknown operation", "/cn/nothing", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer without = get(plain->origin(), c.target);
    EXPECT_EQ(without.status, c.status);
    const auto sent = std::chrono::steady_clock::now();
    Answer with = get(delayed->origin(), c.target);
    const auto waited = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(with.status, without.status);
    EXPECT_EQ(with.body, without.body);
    // A lower bound only: a loaded machine makes answers later, never earlier.
    EXPECT_GE(waited, kDelay);
  }
  // The unknown operation is recorded as without a delay; the list without a token is refused unkept.
  EXPECT_EQ(delayed->receivedRequests().size(), plain->receivedRequests().size());
  EXPECT_EQ(delayed->receivedRequests().size(), 1u);
  EXPECT_EQ(delayed->refusedRequests(), 1u);
}

TEST_F(ORVGameServiceDelayTest, StoppingEndsAWaitingAnswerAtOnce) {
  // Far longer than the test may run: only stop() can end the wait.
  auto service = start(std::chrono::minutes(30));
  std::string origin = service->origin();
  auto answer = std::async(std::launch::async, [origin] { return get(origin, "/games/g1/index.html"); });
  while (service->openConnections() == 0 &&
         answer.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  service->stop();
  Answer ended = answer.get();
  EXPECT_NE(ended.status, 200) << "an answer that had not waited its delay went out";
}

}  // namespace
