// The page-side bridge script (games/orvane-bridge.js) in a real WebKitGTK
// web view: what it posts on the host's channel and what it refuses, how it
// hands the host's options to the game's listeners, and what it says when the
// page runs outside the host; the ready handshake it posts once its set-up is
// done. The page reports back on a channel of the test.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/orvane/ORVJsonRecorder.h"

namespace {

using json = nlohmann::json;

constexpr const char kBridgeChannel[] = "orvaneJSBridge_onMessage";
constexpr const char kReadyChannel[] = "orvaneJSBridge_ready";
constexpr const char kReportChannel[] = "testReport";

using Recorder = orvtest::JsonRecorder;

class ORVBridgeScriptTest : public ORVGtkWindowTest {
 protected:
  // Shows the bridge's test page with `query`, the host's channel registered
  // or not, and its ready channel registered or not; the bridge must set up
  // without an uncaught error.
  void open(bool hosted, const std::string& query = "", bool readyChannel = false) {
    webView_ = ORVPlatform::current()->createWebView(container_->bounds());
    ASSERT_NE(webView_, nullptr);
    ASSERT_TRUE(container_->addSubview(webView_));
    ASSERT_TRUE(webView_->userContentController().addScriptMessageHandler(report_, kReportChannel));
    if (hosted) {
      ASSERT_TRUE(webView_->userContentController().addScriptMessageHandler(bridge_, kBridgeChannel));
    }
    if (readyChannel) {
      ASSERT_TRUE(webView_->userContentController().addScriptMessageHandler(ready_, kReadyChannel));
    }
    report_.bodies.clear();
    webView_->loadRequest(std::string("file://") + ORVANE_TEST_PAGES_DIR + "/bridge.html" + query);
    ASSERT_TRUE(runMainLoopUntil([&] { return !report_.bodies.empty(); })) << "the page did not load";
    ASSERT_EQ(report_.bodies.front(), json::parse(R"({"ready":true,"pageErrors":[]})"));
    report_.bodies.clear();
  }

  // Runs `script` in the page.
  void run(const std::string& script) {
    bool done = false;
    // The script's own value (postMessage answers a promise) is not one WebKit hands back.
    webView_->evaluateJavaScript(script + "\nundefined;", [&done](const std::optional<std::string>& error) {
      EXPECT_FALSE(error) << *error;
      done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
  }

  // Runs `script`, which ends by reporting one value, and answers that value.
  json report(const std::string& script) {
    report_.bodies.clear();
    run(script);
    EXPECT_TRUE(runMainLoopUntil([&] { return !report_.bodies.empty(); }));
    return report_.bodies.empty() ? json() : report_.bodies.front();
  }

  void TearDown() override {
    if (webView_) webView_->removeFromSuperview();
    webView_.reset();
    ORVGtkWindowTest::TearDown();
  }

  std::shared_ptr<ORVWebView> webView_;
  Recorder report_;
  Recorder bridge_;
  Recorder ready_;
};

TEST_F(ORVBridgeScriptTest, InsideTheHostItPostsKeyAndObjectAndRefusesWhatTheHostWouldRefuse) {
  open(true, "?appId=app1&roomId=r9&events=%2Fevents%3FroomId%3Dr9");
  json answer = report(R"(
    var answers = [OrvaneBridge.post('SCORE', {score: 3, nested: [1, 'two']}), OrvaneBridge.post('EMPTY'),
                   OrvaneBridge.post(5, {}), OrvaneBridge.post('LIST', [1, 2]), OrvaneBridge.post('NULL', null)];
    window.webkit.messageHandlers.testReport.postMessage({
      answers: answers, hosted: OrvaneBridge.isHosted(), params: OrvaneBridge.params, errors: window.consoleErrors});
  )");
  EXPECT_EQ(answer["answers"], json::parse("[true,true,false,false,false]"));
  EXPECT_EQ(answer["hosted"], true);
  EXPECT_EQ(answer["params"], json::parse(R"({"appId":"app1","roomId":"r9","events":"/events?roomId=r9"})"));
  ASSERT_EQ(answer["errors"].size(), 3u) << answer;
  EXPECT_NE(answer["errors"][0].get<std::string>().find("the key must be a string"), std::string::npos);
  EXPECT_NE(answer["errors"][1].get<std::string>().find("the payload must be a plain object"),
            std::string::npos);

  // Only what the host accepts went out, in the form it accepts.
  EXPECT_EQ(bridge_.bodies,
            (std::vector<json>{json::parse(R"({"key":"SCORE","jsonObject":{"score":3,"nested":[1,"two"]}})"),
                               json::parse(R"({"key":"EMPTY","jsonObject":{}})")}));
}

TEST_F(ORVBridgeScriptTest, OptionsReachEveryListenerAndThoseBeforeTheFirstListenerWaitForIt) {
  open(true);
  json answer = report(R"(
    var seen = [];
    window.notifyMessage('EARLY', 1);
    window.notifyMessage('EARLY_BARE');
    OrvaneBridge.onOption(function () { throw new Error('a broken listener'); });
    var stop = OrvaneBridge.onOption(function (id, args) { seen.push([id, args === undefined ? 'undefined' : args]); });
    window.notifyMessage('SET_THEME', {theme: 'day'});
    stop();
    window.notifyMessage('AFTER_STOP', {});
    window.webkit.messageHandlers.testReport.postMessage({seen: seen, errors: window.consoleErrors});
  )");
  // The early options went to the first listener (the broken one); the second hears what came after it.
  EXPECT_EQ(answer["seen"], json::parse(R"([["SET_THEME",{"theme":"day"}]])"));
  std::vector<std::string> errors = answer["errors"];
  ASSERT_EQ(errors.size(), 4u) << answer;
  EXPECT_NE(errors[0].find("a listener of option \"EARLY\" failed"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("a listener of option \"EARLY_BARE\" failed"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("a listener of option \"SET_THEME\" failed"), std::string::npos) << errors[2];
  EXPECT_NE(errors[3].find("a listener of option \"AFTER_STOP\" failed"), std::string::npos) << errors[3];
}

TEST_F(ORVBridgeScriptTest, OutsideTheHostItSaysSoAndDeliversNothing) {
  open(false);
  json answer = report(R"(
    window.webkit.messageHandlers.testReport.postMessage({
      posted: OrvaneBridge.post('SCORE', {score: 1}), hosted: OrvaneBridge.isHosted(),
      listening: OrvaneBridge.roomEvents({}), errors: window.consoleErrors});
  )");
  EXPECT_EQ(answer["posted"], false);
  EXPECT_EQ(answer["hosted"], false);
  EXPECT_EQ(answer["listening"], false) << "no events parameter, no stream";
  std::vector<std::string> errors = answer["errors"];
  ASSERT_EQ(errors.size(), 2u) << answer;
  EXPECT_NE(errors[0].find("this page runs outside the Orvane host"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("OrvaneBridge.post(\"SCORE\"): this page runs outside the Orvane host"),
            std::string::npos)
      << errors[1];
  EXPECT_TRUE(bridge_.bodies.empty());
}

TEST_F(ORVBridgeScriptTest, InTheTopFrameItSaysReadyOnceWithAnEmptyObjectAfterItsSetUp) {
  open(true, "", true);
  // The page's own report came after the bridge script ran; another round trip
  // shows that nothing more was posted meanwhile.
  json answer = report(R"(
    window.webkit.messageHandlers.testReport.postMessage({
      errors: window.consoleErrors, pageErrors: window.pageErrors});
  )");
  EXPECT_EQ(ready_.bodies, std::vector<json>{json::object()});
  EXPECT_EQ(answer, json::parse(R"({"errors":[],"pageErrors":[]})"));
  EXPECT_TRUE(bridge_.bodies.empty()) << "the handshake stays off the message channel";
}

TEST_F(ORVBridgeScriptTest, WithoutTheReadyChannelOrWithOneThatThrowsTheBridgeStillSetsUp) {
  struct Case {
    const char* name;
    const char* query;
    bool readyChannel;
    int readyAttempts;
  } cases[] = {
      {"no ready channel", "", false, 0},
      {"a ready channel that throws", "?readyThrows", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(true, c.query, c.readyChannel);
    if (HasFatalFailure()) return;
    json answer = report(R"(
      window.webkit.messageHandlers.testReport.postMessage({
        attempts: window.readyAttempts, posted: OrvaneBridge.post('AFTER', {}),
        errors: window.consoleErrors, pageErrors: window.pageErrors});
    )");
    EXPECT_EQ(answer["attempts"], c.readyAttempts);
    EXPECT_EQ(answer["posted"], true);
    EXPECT_EQ(answer["errors"], json::array());
    EXPECT_EQ(answer["pageErrors"], json::array());
    EXPECT_TRUE(ready_.bodies.empty());
    EXPECT_EQ(bridge_.bodies, std::vector<json>{json::parse(R"({"key":"AFTER","jsonObject":{}})")});
    webView_->removeFromSuperview();
    webView_.reset();
    bridge_.bodies.clear();
    ready_.bodies.clear();
  }
}

}  // namespace
