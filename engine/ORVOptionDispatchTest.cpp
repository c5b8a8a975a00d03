// Option dispatch: the script call into the page, byte for byte; the args that
// are refused; the environment switch; get-option's refusal.
#include <gtest/gtest.h>

#include "tests/support/ORVEngineTestSupport.h"

namespace {

// Drives the engine's set-option and get-option calls against in-memory views, HTTP and main
// queue, and checks the status, log lines, scripts and requests that a call leaves behind. A test
// that needs a game page calls showView() first; that also uses up the log lines of the showing
// and notes the request count, so later checks see only the calls under test. A script is recorded
// during the call itself, while its completion waits on the main queue until drain() runs it.
// Reading newLogLines() consumes the lines, so a read belongs right after the call it checks.
class ORVOptionDispatchTest : public ORVEngineTestBase {
 protected:
  std::shared_ptr<ORVMemoryWebView> showView() {
    container_ = views().createContainer({0, 0, 320, 480});
    EXPECT_EQ(showGame(container_, "https://games.example/g1"), ORVStatusOK);
    auto webView = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
    EXPECT_NE(webView, nullptr);
    newLogLines();
    joinRequests_ = http().requests().size();
    return webView;
  }
  // Whether a request went out since the game was shown.
  bool sentSinceShown() { return http().requests().size() != joinRequests_; }
  std::shared_ptr<ORVMemoryView> container_;
  size_t joinRequests_ = 0;
};

// The expected text is the function name, the id as a JSON string, a comma, the args and a closing
// bracket. Only the id is re-encoded: a quote in it becomes \", while blanks inside the args come
// through as given. With absent args nothing follows the comma.
TEST_F(ORVOptionDispatchTest, OtherOptionsBecomeTheScriptCallByteForByte) {
  auto webView = showView();
  struct Case {
    const char* what;
    std::string optionId;
    std::optional<std::string> args;
    std::string script;
  } cases[] = {
      {"object args", "SCORE", R"({"a":1})", R"(window.notifyMessage("SCORE",{"a":1}))"},
      {"absent args", "SCORE", std::nullopt, R"(window.notifyMessage("SCORE",))"},
      {"args unchanged, blanks included", "SCORE", R"( { "a" : [1, 2] } )",
       R"(window.notifyMessage("SCORE", { "a" : [1, 2] } ))"},
      {"scalar JSON args", "SCORE", "5", R"(window.notifyMessage("SCORE",5))"},
      {"string JSON args", "SCORE", R"("go")", R"(window.notifyMessage("SCORE","go"))"},
      {"set-option does not query the game list", "GET_GAME_LIST", "{}",
       R"(window.notifyMessage("GET_GAME_LIST",{}))"},
      {"GAME_STATE is a page option here", "GAME_STATE", "{}", R"(window.notifyMessage("GAME_STATE",{}))"},
      {"ids compare case-sensitively", "send_gift", "{}", R"(window.notifyMessage("send_gift",{}))"},
      {"environment id in another case", "SET_GAME_CENTER_TEST_ENV", "true",
       R"(window.notifyMessage("SET_GAME_CENTER_TEST_ENV",true))"},
      {"a quote or backslash cannot end the string", "a\"b\\c", "{}",
       R"(window.notifyMessage("a\"b\\c",{}))"},
      {"a line break is escaped", "a\nb", "{}", R"(window.notifyMessage("a\nb",{}))"},
      {"non-ASCII stays UTF-8", "\xC3\xA9t\xC3\xA9", "{}", "window.notifyMessage(\"\xC3\xA9t\xC3\xA9\",{})"},
      {"empty id", "", "[]", R"(window.notifyMessage("",[]))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // On this path the operation id shows up in the log line alone; -7 checks that a negative one
    // is accepted and printed with its sign.
    EXPECT_EQ(engine().setOptionWithOperationId(-7, c.optionId, c.args), ORVStatusOK);
    ASSERT_FALSE(webView->evaluatedScripts().empty());
    EXPECT_EQ(webView->evaluatedScripts().back(), c.script);
    EXPECT_TRUE(views().events().back().onMainThread);  // asked on the calling thread
    // Two lines a call: the call itself, then the script. Reading them inside the loop leaves none
    // over for the next case.
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].func, "setOptionWithOperationId");
    // rfind(text, 0) looks at position 0 only, so a result of 0 means that the line starts with
    // that text.
    EXPECT_EQ(lines[0].message.rfind("operationId:-7 optionId:", 0), 0u) << lines[0].message;
    if (!c.args) {
      EXPECT_EQ(lines[0].message, "operationId:-7 optionId:SCORE args:(null)");
    }
    EXPECT_EQ(lines[1].level, "INFO");
    EXPECT_EQ(lines[1].message, "evaluateJavaScript:" + c.script);
  }
  // Five cases share the id SCORE, so this total also shows that a later call does not replace an
  // earlier one with the same id.
  EXPECT_EQ(webView->evaluatedScripts().size(), std::size(cases));
  // A completion writes its error when it runs, so the queue must be drained before the log is
  // searched for ERROR lines.
  EXPECT_EQ(mainQueue().drain(), std::size(cases));  // each completion, without error
  for (const auto& line : newLogLines()) EXPECT_NE(line.level, "ERROR") << line.message;
  EXPECT_FALSE(sentSinceShown());
}

// The args are checked first and the id second. Args pass only when the whole text is one JSON
// value, so a text that begins with the number 1 and goes on with a call is refused. The last case
// has valid args, {}, and so reaches the id check, which fails on the byte \xFF.
TEST_F(ORVOptionDispatchTest, ArgsThatAreNotJsonAreNotEvaluated) {
  auto webView = showView();
  struct Case {
    const char* what;
    std::string optionId;
    std::optional<std::string> args;
  } cases[] = {
      {"a script object literal", "SCORE", "{a:1}"},
      {"a call smuggled after a value", "SCORE", "1);alert(document.cookie);(1"},
      {"JSON followed by code", "SCORE", R"({"a":1}) ; x()"},
      {"empty text", "SCORE", ""},
      {"undefined", "SCORE", "undefined"},
      {"a comment", "SCORE", "/*x*/{}"},
      {"not UTF-8", "SCORE", "\"\xFF\""},
      {"an option id that is not UTF-8", "SC\xFFORE", "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(engine().setOptionWithOperationId(1, c.optionId, c.args), ORVStatusInvalidArgument);
    auto lines = newLogLines();
    // A refusal returns before the evaluateJavaScript line is written, so the second line is the
    // error; both kinds of refusal share the words searched for below.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].level, "ERROR");
    EXPECT_NE(lines[1].message.find("nothing is evaluated"), std::string::npos) << lines[1].message;
  }
  EXPECT_TRUE(webView->evaluatedScripts().empty());
  EXPECT_EQ(mainQueue().pendingCount(), 0u);
}

TEST_F(ORVOptionDispatchTest, AFailedEvaluationIsLoggedAtErrorWithItsDescription) {
  auto webView = showView();
  views().failNextEvaluation("SyntaxError: Unexpected end of script");
  // The outcome is known only once the completion runs, so the call still answers OK.
  EXPECT_EQ(engine().setOptionWithOperationId(1, "SCORE", R"({"a":1})"), ORVStatusOK);
  EXPECT_EQ(texts(newLogLines()).size(), 2u);  // the status came before the evaluation ended
  mainQueue().drain();
  auto lines = newLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(texts(lines), std::vector<std::string>{"ERROR SyntaxError: Unexpected end of script"});
  // The completion logs under a name of its own, which tells its line from those of the call.
  EXPECT_EQ(lines[0].func, "setOptionWithOperationId_block_invoke");
  EXPECT_TRUE(delegate_->messages().empty());  // the host is not told
}

// The script is built and logged before the shown game is asked to evaluate it, so both lines
// appear and the status is OK even with no view to take the script.
TEST_F(ORVOptionDispatchTest, WithoutAGameViewNothingIsEvaluated) {
  EXPECT_EQ(engine().setOptionWithOperationId(3, "SCORE", R"({"a":1})"), ORVStatusOK);
  auto lines = texts(newLogLines());
  EXPECT_EQ(lines,
            (std::vector<std::string>{R"(INFO operationId:3 optionId:SCORE args:{"a":1})",
                                      R"(INFO evaluateJavaScript:window.notifyMessage("SCORE",{"a":1}))"}));
  EXPECT_TRUE(views().events().empty());
  EXPECT_EQ(mainQueue().pendingCount(), 0u);
}

// get-option knows one id and compares it exactly, so get_game_list in lower case is refused like
// the others. The refusal has no side effect: no environment change, script, request or delegate
// call follows.
TEST_F(ORVOptionDispatchTest, GetOptionRefusesIdsItDoesNotKnow) {
  auto webView = showView();
  for (const char* optionId : {"SEND_GIFT", "SCORE", "get_game_list", "set_game_center_test_env"}) {
    SCOPED_TRACE(optionId);
    EXPECT_EQ(engine().getOptionWithOperationId(9, optionId, R"({"page":1})"), ORVStatusMissingArgument);
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, std::string("operationId:9 optionId:") + optionId + R"( args:{"page":1})");
    EXPECT_EQ(lines[0].func, "getOptionWithOperationId");
  }
  EXPECT_FALSE(engine().devEnv());
  EXPECT_TRUE(webView->evaluatedScripts().empty());
  EXPECT_FALSE(sentSinceShown());
  EXPECT_EQ(delegate_->otherCalls(), 0);
}

// The rows depend on their order, since absent args keep the setting of the row before: after "1"
// the test endpoint stays in use, and in the last row the normal one does. Each row then loads a
// game, because the endpoint shows only in the URL of a request.
TEST_F(ORVOptionDispatchTest, TheEnvironmentSwitchChoosesTheEndpointOfTheNextRequest) {
  auto container = views().createContainer({0, 0, 1, 1});
  auto webView = showView();
  struct Case {
    std::optional<std::string> args;
    bool devEnv;
    const char* endpoint;
  } cases[] = {
      {std::string("true"), true, "https://game-service-test.orvane.example/"},
      {std::string("false"), false, "https://game-service.orvane.example/"},
      {std::string("YES"), true, "https://game-service-test.orvane.example/"},
      {std::string("0"), false, "https://game-service.orvane.example/"},
      {std::string("1"), true, "https://game-service-test.orvane.example/"},
      {std::nullopt, true, "https://game-service-test.orvane.example/"},  // absent: stays as it was
      {std::string(""), false, "https://game-service.orvane.example/"},
      {std::nullopt, false, "https://game-service.orvane.example/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.value_or("(absent)"));
    // Drops the lines that the previous row's load wrote, so that the count below covers the
    // option call alone.
    newLogLines();
    EXPECT_EQ(engine().setOptionWithOperationId(4, ORVOptionIDSetEnv, c.args), ORVStatusOK);
    EXPECT_EQ(newLogLines().size(), 1u);  // only the call's own line
    EXPECT_EQ(engine().devEnv(), c.devEnv);
    http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
    ASSERT_EQ(engine().loadGameWithOptions(options(), container), ORVStatusOK);
    // The request list is read once the client is idle; before that, its last element could still
    // be an earlier row's request.
    ASSERT_TRUE(http().waitUntilIdle());
    EXPECT_EQ(http().requests().back().url.rfind(c.endpoint, 0), 0u) << http().requests().back().url;
  }
  EXPECT_TRUE(webView->evaluatedScripts().empty());
  EXPECT_EQ(delegate_->otherCalls(), 0);
  // The last row left the switch off, so devEnv() can be true below only through this direct call,
  // which reads "t" as true.
  EXPECT_EQ(engine().setEnvWithOperationId(0, std::string("t")), ORVStatusOK);
  EXPECT_TRUE(engine().devEnv());
}

}  // namespace
