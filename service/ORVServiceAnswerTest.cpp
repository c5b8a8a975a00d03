// Tests of the answer table and the error envelope.
#include <gtest/gtest.h>

#include <limits>

#include "orvane/testing/ORVMemoryHttpClient.h"
#include "service/ORVErrorEnvelope.h"
#include "service/ORVServiceAnswer.h"
#include "tests/support/ORVServiceTestSupport.h"

namespace {

using Http = ORVMemoryHttpClient;

// Runs prepared responses through outcomeOfAnswer and compares either the result or the parts of
// the error envelope with the row's expectation. A non-null `result` marks a success row, whose
// other expectations are fillers that are not compared. The two tests after the table call
// errStringWithState directly, for what parsed envelopes cannot show: the compact form and the
// fixed text used when writing fails.
struct AnswerCase {
  const char* name;
  ORVHttpResponse response;
  // Success: the result's JSON text. Failure: the envelope's parts.
  const char* result;
  const char* state;
  int64_t code;
  // A JSON value rather than a string, since a service's "msg" may be an object and must come
  // through unchanged.
  nlohmann::json msg;
};

// The rows follow the order of the checks, where an earlier failure hides later ones: a complete
// success body with a transport error still gives 60400. An empty body is present, so it passes
// that check, fails as JSON and gives 200 instead.
TEST(ORVServiceAnswerTest, EveryAnswerClassGivesItsResultOrEnvelope) {
  const char* network = orv::kGameNetworkError;
  const char* platform = orv::kGamePlatformError;
  // The odd codes go through integerReadingOf: 2.9 is cut to 2, true is 1, " -7 apples" gives -7
  // and 1e30 stops at the int64_t maximum, all failures because they are not 0. The text "ok" has
  // no digits and reads as 0, so that row is a success, like "0" and false.
  const AnswerCase cases[] = {
      {"no response", Http::noResponse(), nullptr, network, 60408, ""},
      {"no response, described", Http::noResponse("Could not connect to server"), nullptr, network, 60408,
       "Could not connect to server"},
      {"404 with a text", Http::answer(404, "not found"), nullptr, platform, 404, "not found"},
      {"500 without body, transport error", Http::answer(500, std::nullopt, {}, "reset"), nullptr, platform,
       500, "reset"},
      {"503 body not UTF-8", Http::answer(503, std::string("\xff\xfe")), nullptr, platform, 503, ""},
      {"302 redirect is an answer", Http::answer(302, "", {{"Location", "https://elsewhere.test/"}}), nullptr,
       platform, 302, ""},
      {"200 without body", Http::answer(200, std::nullopt), nullptr, platform, 60400, ""},
      {"200 with a transport error", Http::answer(200, "{\"code\":0,\"data\":{}}", {}, "closed part-way"),
       nullptr, platform, 60400, "closed part-way"},
      {"200 empty body", Http::answer(200, ""), nullptr, platform, 200, ""},
      {"200 not JSON", Http::answer(200, "hello"), nullptr, platform, 200, ""},
      {"200 a bare JSON text", Http::answer(200, "\"text\""), nullptr, platform, 200, ""},
      {"200 an array", Http::answer(200, "[1,2]"), nullptr, platform, 200, ""},
      {"200 no code, a msg", Http::answer(200, R"({"msg":"no code here"})"), nullptr, platform, 200,
       "no code here"},
      {"200 code null", Http::answer(200, R"({"code":null,"msg":"m","data":{}})"), nullptr, platform, 200,
       "m"},
      {"200 code an object", Http::answer(200, R"({"code":{},"data":{}})"), nullptr, platform, 200, ""},
      {"service refusal", Http::answer(200, R"({"code":1001,"msg":"gift refused"})"), nullptr, platform, 1001,
       "gift refused"},
      {"service refusal without msg", Http::answer(200, R"({"code":-3})"), nullptr, platform, -3, ""},
      {"refusal msg carried as it came", Http::answer(200, R"({"code":7,"msg":{"why":[1]}})"), nullptr,
       platform, 7, nlohmann::json::parse(R"({"why":[1]})")},
      {"code with a fraction", Http::answer(200, R"({"code":2.9,"data":{}})"), nullptr, platform, 2, ""},
      {"code true", Http::answer(200, R"({"code":true,"data":{}})"), nullptr, platform, 1, ""},
      {"code a text with a number", Http::answer(200, R"({"code":" -7 apples","data":{}})"), nullptr,
       platform, -7, ""},
      {"huge code", Http::answer(200, R"({"code":1e30})"), nullptr, platform,
       std::numeric_limits<int64_t>::max(), ""},
      {"code 0 without data", Http::answer(200, R"({"code":0})"), nullptr, platform, 60400, "Data empty"},
      {"success", Http::answer(200, R"({"code":0,"msg":"ok","data":{"joinUrl":"x"}})"), R"({"joinUrl":"x"})",
       nullptr, 0, nullptr},
      {"code the text 0", Http::answer(200, R"({"code":"0","data":{}})"), "{}", nullptr, 0, nullptr},
      {"code a text without digits", Http::answer(200, R"({"code":"ok","data":[1]})"), "[1]", nullptr, 0,
       nullptr},
      {"code false", Http::answer(200, R"({"code":false,"data":"x"})"), "\"x\"", nullptr, 0, nullptr},
      {"data null is present", Http::answer(200, R"({"code":0,"data":null})"), "null", nullptr, 0, nullptr},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    ORVServiceOutcome outcome = orv::outcomeOfAnswer(c.response);
    // Two differing booleans mean that exactly one of result and error is present.
    EXPECT_NE(outcome.result.has_value(), outcome.error.has_value());
    if (c.result) {
      // Tests presence, not value: in the "data null is present" row the optional holds a JSON
      // null.
      ASSERT_TRUE(outcome.result);
      EXPECT_EQ(*outcome.result, nlohmann::json::parse(c.result));
      // Success rows have a null `state` and no envelope, so they must not reach the comparisons
      // below.
      continue;
    }
    ORVEnvelope envelope = ORVEnvelope::parse(outcome.error);
    EXPECT_EQ(envelope.state, c.state);
    EXPECT_EQ(envelope.code, c.code);
    // A missing message is expected as the empty string, not as null.
    EXPECT_EQ(envelope.msg, c.msg);
  }
}

TEST(ORVErrorEnvelopeTest, WritesCompactJsonWithMsgAsGivenOrEmpty) {
  std::string absent = orv::errStringWithState(orv::kGameNetworkError, 60408, std::nullopt);
  EXPECT_EQ(nlohmann::json::parse(absent),
            nlohmann::json::parse(R"({"state":"game_network_error","data":{"code":60408,"msg":""}})"));
  // Looks at the raw text, since parsing would hide any white space. This works because neither
  // the state nor the message contains any.
  EXPECT_EQ(absent.find_first_of(" \n\t"), std::string::npos) << absent;

  std::string text = orv::errStringWithState(orv::kGamePlatformError, -5, std::string("a \"quoted\"\nline"));
  // The line break must be written as an escape, which keeps the envelope on one line; parsing
  // then restores it.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_EQ(nlohmann::json::parse(text)["data"]["msg"], "a \"quoted\"\nline");

  std::string value =
      orv::errStringWithState(orv::kGamePlatformError, 1, nlohmann::json::parse("[1,{\"a\":null}]"));
  // The message stays nested JSON and is not turned into a string of JSON text.
  EXPECT_EQ(nlohmann::json::parse(value)["data"]["msg"], nlohmann::json::parse("[1,{\"a\":null}]"));
}

TEST(ORVErrorEnvelopeTest, TextThatCannotBeWrittenGivesTheFixedEnvelope) {
  // The byte \xc3 opens a two-byte sequence that "(" cannot continue, so the writer throws and the
  // code 200 gives way to -1. The text is spelled out here, so a change to the constant would
  // show.
  EXPECT_EQ(orv::errStringWithState(orv::kGamePlatformError, 200, std::string("bad \xc3(")),
            "{\"state\": \"game_platform_error\",\"data\": {\"code\": -1,\"msg\": \"internal error\"}}");
  // A state that is not UTF-8 has the same effect, even with no message.
  EXPECT_EQ(orv::errStringWithState(std::string("\xff"), 200), orv::kFixedErrorEnvelope);
}

}  // namespace
