// Tests of a described call: what its description puts into the address, the
// query, the signed set and the body, and the call that has no address.
#include <gtest/gtest.h>

#include "orvane/testing/ORVTesting.h"
#include "service/ORVRequestSigning.h"
#include "service/ORVServiceAddresses.h"
#include "service/ORVServiceRequestDescription.h"
#include "tests/support/ORVServiceTestSupport.h"

namespace {

constexpr const char kEndpoint[] = "https://svc.orvane.test";

class ORVServiceRequestDescriptionTest : public ORVServiceTestBase {
 protected:
  void SetUp() override {
    platform_ = std::make_shared<ORVMemoryPlatform>();
    platform_->setSecondsSince1970(1700000000.5);
    ORVPlatform::setCurrent(platform_);
    ORVServiceTestBase::SetUp();
    ASSERT_TRUE(ORVSettings::setProductionEndpoint(kEndpoint));
  }
  void TearDown() override {
    EXPECT_TRUE(platform_->memoryHttpClient().waitUntilIdle());
    ORVServiceTestBase::TearDown();
    ORVPlatform::setCurrent(nullptr);
  }

  std::shared_ptr<ORVMemoryPlatform> platform_;
};

std::string headerOf(const ORVHttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return std::string();
}

TEST_F(ORVServiceRequestDescriptionTest, TheDescriptionFillsAddressQuerySignatureAndBody) {
  const std::map<std::string, std::string> window = {{"timestamp", "1700000000500"},
                                                     {"expireTime", "1700000030500"}};
  struct Case {
    const char* name;
    ORVServiceRequestDescription request;
    const char* path;
    const char* query;  // as sent
    std::map<std::string, std::string> signedExtra;
  };
  ORVServiceRequestDescription list;
  list.method = "GET";
  list.signedQuery = {{"page", "2"}, {"language", "fr"}};
  ORVServiceRequestDescription join;
  join.method = "POST";
  join.path = orv::roomUserPath("g/1", "r 1", "u1", {"join"});
  join.signedQuery = {{"role", "player"}};
  join.signedOnly = {{"gameId", "g/1"}, {"roomId", "r 1"}, {"userId", "u1"}};
  // An unsigned item never takes the place of a signed one or of the window.
  join.query = {{"install_id", "I-1"}, {"role", "admin"}, {"timestamp", 0}, {"extra", 5}};
  ORVServiceRequestDescription gift;
  gift.method = "POST";
  gift.path = orv::roomUserPath("g1", "r1", "u1", {"send", "gift"});
  gift.signedOnly = {{"gameId", "g1"}};
  gift.body = std::string("{\"gift\":\"rose\"}");
  const Case cases[] = {
      {"game list",
       list,
       "/cn/v1.0/projects/app1/game-service/games",
       "expireTime=1700000030500&language=fr&page=2&timestamp=1700000000500",
       {{"page", "2"}, {"language", "fr"}}},
      {"join",
       join,
       "/cn/v1.0/projects/app1/game-service/games/g%2F1/rooms/r%201/users/u1/join",
       "expireTime=1700000030500&extra=5&install_id=I-1&role=player&timestamp=1700000000500",
       {{"role", "player"}, {"gameId", "g/1"}, {"roomId", "r 1"}, {"userId", "u1"}}},
      {"gift",
       gift,
       "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/send/gift",
       "expireTime=1700000030500&timestamp=1700000000500",
       {{"gameId", "g1"}, {"body", orv::md5HashFor("{\"gift\":\"rose\"}")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ORVCompletionRecorder recorder;
    platform_->memoryHttpClient().enqueueAnswer(ORVMemoryHttpClient::answer(200, R"({"code":0,"data":{}})"));
    ASSERT_TRUE(orv::sendServiceRequest(caller(), c.request, 5, recorder.completion()));
    ASSERT_TRUE(recorder.waitForCalls(1));
    ORVHttpRequest sent = platform_->memoryHttpClient().requests().back();
    EXPECT_EQ(sent.method, c.request.method);
    EXPECT_EQ(sent.url, std::string(kEndpoint) + c.path + "?" + c.query);
    EXPECT_EQ(sent.body, c.request.body);
    std::map<std::string, std::string> signedSet = window;
    signedSet.insert(c.signedExtra.begin(), c.signedExtra.end());
    signedSet["appId"] = "app1";
    EXPECT_EQ(headerOf(sent, "x-orvane-game-signature"), orv::signWithDict(signedSet));
    EXPECT_EQ(headerOf(sent, "x-orvane-operationId"), "5");
  }
}

TEST_F(ORVServiceRequestDescriptionTest, WithoutAnAppIdNothingIsSentAndNoCompletionRuns) {
  caller_.appId = std::nullopt;
  ORVCompletionRecorder recorder;
  ORVServiceRequestDescription list;
  list.method = "GET";
  EXPECT_FALSE(orv::sendServiceRequest(caller(), list, 1, recorder.completion()));
  EXPECT_TRUE(platform_->memoryHttpClient().waitUntilIdle());
  EXPECT_TRUE(platform_->memoryHttpClient().requests().empty());
  EXPECT_TRUE(recorder.entries().empty());
  EXPECT_TRUE(requestLogLines().empty());
}

}  // namespace
