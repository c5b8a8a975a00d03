// The game-service client against the reference service on loopback when the
// service or the network misbehaves: every request ends in exactly one
// completion with the envelope that names the fault, and the next request is
// served as usual.
#include <gtest/gtest.h>

#include "logging/ORVLogLine.h"
#include "tests/service/ORVLiveServiceSupport.h"

namespace {

constexpr const char kFaultPath[] = "/cn/v1.0/fault";
constexpr const char kHealthyPath[] = "/cn/v1.0/healthy";

class ORVFaultTest : public ORVLiveServiceTest {
 protected:
  // Sends one POST to `path` of `origin` and waits for its one completion.
  ORVCompletionRecorder::Entry requestOnce(const std::string& origin, const std::string& path) {
    ORVCompletionRecorder recorder;
    orv::requestWithUrl(engineCaller(), origin + path, "POST", "sig", 1, nlohmann::json{{"k", "v"}},
                        std::nullopt, recorder.completion());
    EXPECT_TRUE(recorder.waitForCalls(1));
    // A second completion would show up here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return recorder.single();
  }

  // The service still serves: a request to a healthy path gets its data.
  void expectServiceGoesOn() {
    ORVServiceFault healthy;
    healthy.body = R"({"code":0,"data":{"served":true}})";
    service_->setFault(kHealthyPath, healthy);
    auto entry = requestOnce(service_->origin(), kHealthyPath);
    ASSERT_TRUE(entry.result.has_value()) << entry.error.value_or("");
    EXPECT_EQ(*entry.result, (nlohmann::json{{"served", true}}));
  }
};

TEST_F(ORVFaultTest, EachServiceFaultEndsOnceWithItsEnvelopeAndServingGoesOn) {
  ASSERT_TRUE(ORVSettings::setMaxResponseBodyBytes(8 << 20));
  startService();

  ORVServiceFault closeMid;
  closeMid.closeMidAnswer = true;
  ORVServiceFault stall;
  stall.delay = std::chrono::seconds(10);
  ORVServiceFault html500;
  html500.status = 500;
  html500.body = "<html><body>\nORVLogger(ERROR) forged\n</body></html>";
  ORVServiceFault notUtf8Error;
  notUtf8Error.status = 500;
  notUtf8Error.body = std::string("\xc3\x28\xff\xfe", 4);
  ORVServiceFault notUtf8Ok;
  notUtf8Ok.body = std::string("{\"code\":0,\"data\":\"\xc3\x28\"}", 22);
  ORVServiceFault huge;
  huge.body = std::string(50u << 20, 'x');

  struct Case {
    const char* name;
    ORVServiceFault fault;
    const char* state;
    int64_t code;
    std::optional<std::string> msg;  // none: any text
  };
  const Case cases[] = {
      {"closed mid-answer", closeMid, "game_platform_error", 60400, std::nullopt},
      {"stalls past the time-out", stall, "game_network_error", 60408, std::nullopt},
      {"500 with an HTML body", html500, "game_platform_error", 500, *html500.body},
      {"500 with a body that is not UTF-8", notUtf8Error, "game_platform_error", 500, ""},
      {"200 with a body that is not UTF-8", notUtf8Ok, "game_platform_error", 200, ""},
      {"50 MiB answer over the size cap", huge, "game_platform_error", 60400, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the stall meets a short time-out: on a loaded machine (or under a
    // sanitizer) the other answers may take longer than it, and must not end as one.
    ASSERT_TRUE(ORVSettings::setRequestTimeoutMs(c.fault.delay.count() > 0 ? 800 : 30000));
    service_->setFault(kFaultPath, c.fault);
    auto entry = requestOnce(service_->origin(), kFaultPath);
    EXPECT_FALSE(entry.result.has_value());
    ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
    EXPECT_EQ(envelope.state, c.state);
    EXPECT_EQ(envelope.code, c.code);
    if (c.msg) {
      EXPECT_EQ(envelope.msg, *c.msg);
    } else {
      EXPECT_TRUE(envelope.msg.is_string() && !envelope.msg.get<std::string>().empty());
    }
    service_->clearFault(kFaultPath);
    expectServiceGoesOn();
  }
  // No line of the log was forged by the answers.
  std::istringstream lines(logText());
  for (std::string line; std::getline(lines, line);) EXPECT_TRUE(ORVLogLine::parse(line).has_value()) << line;
}

TEST_F(ORVFaultTest, AnAnswerUnderTheSizeCapIsTakenWhole) {
  ASSERT_TRUE(ORVSettings::setMaxResponseBodyBytes(1 << 20));
  EXPECT_FALSE(ORVSettings::setMaxResponseBodyBytes(0));
  startService();
  ORVServiceFault big;
  big.body = R"({"code":0,"data":")" + std::string((1 << 20) - 40, 'y') + "\"}";
  service_->setFault(kFaultPath, big);
  auto entry = requestOnce(service_->origin(), kFaultPath);
  ASSERT_TRUE(entry.result.has_value()) << entry.error.value_or("");
  EXPECT_EQ(entry.result->get<std::string>().size(), size_t((1 << 20) - 40));
}

TEST_F(ORVFaultTest, RefusedConnectionAndUnverifiedCertificateEndAsNetworkErrors) {
  {
    SCOPED_TRACE("connection refused");
    auto entry = requestOnce("http://127.0.0.1:" + std::to_string(closedPort()), kFaultPath);
    ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
    EXPECT_EQ(envelope.state, "game_network_error");
    EXPECT_EQ(envelope.code, 60408);
  }
  {
    SCOPED_TRACE("certificate that does not verify");
    startService(/*https=*/true);
    ORVSettings::setCaBundlePath(std::nullopt);  // the system's store does not know the test CA
    ORVServiceFault healthy;
    healthy.body = R"({"code":0,"data":{}})";
    service_->setFault(kFaultPath, healthy);
    auto entry = requestOnce(service_->origin(), kFaultPath);
    ORVEnvelope envelope = ORVEnvelope::parse(entry.error);
    EXPECT_EQ(envelope.state, "game_network_error");
    EXPECT_EQ(envelope.code, 60408);
    EXPECT_TRUE(service_->receivedRequests().empty()) << "nothing may reach an unverified peer";
    ORVSettings::setCaBundlePath(certificates_->caPath);
    expectServiceGoesOn();
  }
}

}  // namespace
