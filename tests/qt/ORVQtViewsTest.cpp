// The Qt backend's views for real: the view rules against the Qt main queue
// and the QWebEngineView in the QWidget container
// (tests/realview/ORVRealViewHarness.h), frames and page scripts that find no
// channel, and a teardown that leaves nothing behind. The view cases every
// toolkit shares (tests/realview/ORVViewsCases.cpp: the page's values, script
// errors, the view's place) are instantiated here with Qt.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "orvane/testing/ORVTesting.h"
#include "platform/qt/ORVQtWebView.h"
#include "tests/qt/ORVQtRealView.h"
#include "tests/qt/ORVQtTestSupport.h"
#include "tests/realview/ORVPageBudgetFixture.h"
#include "tests/realview/ORVRealViewHarness.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/support/ORVPageValueTable.h"
#include "tests/support/ORVViewContract.h"

namespace orvtest {
namespace {

// Serves small pages named by their path, and the test games under /games/.
class PageServer {
 public:
  PageServer() {
    server_.set_keep_alive_max_count(1);  // no connection held open to wait out at the end
    server_.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
      if (request.path.rfind("/games/", 0) == 0 && request.path.find("..") == std::string::npos) {
        std::ifstream file(std::string(ORVANE_TEST_GAMES_DIR) + request.path.substr(6), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        response.set_content(text.str(), "text/html");
        return;
      }
      response.set_content("<!DOCTYPE html><title>" + request.path.substr(1) + "</title>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    EXPECT_GT(port_, 0);
    serving_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that came before the server listens would leave it listening for good.
    EXPECT_TRUE(runEventLoopUntil([this] { return server_.is_running(); }));
  }
  ~PageServer() {
    server_.stop();
    if (serving_.joinable()) serving_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread serving_;
};

INSTANTIATE_TEST_SUITE_P(Qt, ORVViewContractTest, ::testing::Values(realViewBackend(qtToolkit())),
                         viewBackendName);

// What the Qt backend builds for itself on Qt WebEngine, where WebKit has it
// natively: the channels a page posts to (over Qt's web channel, kept in the
// top frame and out of the page's reach), the order and wholeness of posts,
// the outcome of an evaluation, and a teardown of Qt's widget and page.
class ORVQtViewsTest : public ORVViewsTest {};

// The web view's teardown ends the evaluation still running, and deletes the
// QWebEngineView and its page.
TEST_P(ORVQtViewsTest, TeardownEndsPendingEvaluationsAndDeletesTheViewAndPage) {
  ScriptMessageRecorder handler;
  QPointer<QWidget> widget;
  QPointer<QWebEnginePage> webPage;
  int completions = 0;
  std::optional<std::string> error;
  {
    auto webView = webViewInContainer();
    ASSERT_NE(webView, nullptr);
    ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
    widget = ORVQt::widgetOf(webView);
    webPage = std::static_pointer_cast<ORVQtWebView>(webView)->page();
    webView->loadRequest(page("window.webkit.messageHandlers.chan.postMessage('hi');"));
    ASSERT_TRUE(runEventLoopUntil([&] { return !handler.messages.empty(); }));
    // A script that never returns while the view goes.
    webView->evaluateJavaScript("while (true) {}", [&](const std::optional<std::string>& e) {
      ++completions;
      error = e;
    });
    webView->removeFromSuperview();
  }
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(error.has_value());
  EXPECT_TRUE(runEventLoopUntil([&] { return widget.isNull() && webPage.isNull(); }));
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(ORVQt::widgetOf(container_)->findChildren<QWebEngineView*>().isEmpty());
}

// A host may delete its window (and the container's widget in it, and the
// web view's with it) before it drops the views: later calls do nothing,
// an evaluation ends with an error, and the views go quietly.
TEST_P(ORVQtViewsTest, ViewsWhoseWidgetsWereDeletedFirstGoQuietly) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  QPointer<QWidget> widget = ORVQt::widgetOf(webView);
  window_->destroyWindow();
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(ORVQt::widgetOf(container_), nullptr);
  EXPECT_EQ(ORVQt::widgetOf(webView), nullptr);
  ScriptMessageRecorder handler;
  EXPECT_FALSE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  webView->setFrame({0, 0, 10, 10});
  webView->loadRequest(page(""));
  std::optional<std::string> error;
  bool done = false;
  webView->evaluateJavaScript("1", [&](const std::optional<std::string>& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(runEventLoopUntil([&] { return done; }));
  EXPECT_TRUE(error.has_value());
  EXPECT_FALSE(container_->addSubview(nullptr));
  EXPECT_TRUE(container_->addSubview(webView));
  webView->removeFromSuperview();
  webView.reset();
  container_.reset();
  runEventLoopUntil([] { return false; }, 1);
}

// The channels stand in the top frame alone: a frame of another origin, the
// blank frame it makes, a sandboxed frame and a frame made from markup each
// find no channel, and nothing of theirs arrives. Messages carry the top
// frame's origin.
TEST_P(ORVQtViewsTest, FramesInsideThePageFindNoChannel) {
  PageServer pages;
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  ScriptMessageRecorder handler;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "orvaneJSBridge_onMessage"));
  webView->loadRequest(pages.origin() + "/games/frames/index.html");
  auto reported = [&]() -> const ORVScriptMessage* {
    for (const auto& m : handler.messages) {
      if (m.body && m.body->member("key") && m.body->member("key")->stringValue() == "frames") return &m;
    }
    return nullptr;
  };
  ASSERT_TRUE(runEventLoopUntil([&] { return reported() != nullptr; }, 30));
  ASSERT_TRUE(reported()->body->member("jsonObject"));
  EXPECT_EQ(nlohmann::json::parse(*reported()->body->member("jsonObject")->jsonText()),
            nlohmann::json::parse(R"({"other-origin":["own: no channel","blank frame: no channel"],)"
                                  R"("sandboxed":["no channel"],"srcdoc":["no channel"]})"));
  // A round trip with the page after the frames reported: nothing of theirs came on the way.
  webView->evaluateJavaScript("window.notifyMessage('PING', {})", nullptr);
  ASSERT_TRUE(runEventLoopUntil(
      [&] { return handler.messages.back().body->member("key")->stringValue() == "heard"; }));
  for (const auto& m : handler.messages) {
    EXPECT_NE(m.body->member("key")->stringValue(), "leak");
    EXPECT_TRUE(m.frameInfo.isMainFrame);
    EXPECT_EQ(m.frameInfo.securityOrigin, pages.origin());
  }
}

// A page script finds nothing of the transport under the channels: no web
// channel object, no node to post through, and channels it makes up or
// replaces reach nobody.
TEST_P(ORVQtViewsTest, APageScriptCannotReachTheTransportOrForgeAChannel) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  ScriptMessageRecorder handler;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  webView->loadRequest(
      page("var found = [];"
           "if (typeof qt !== 'undefined') found.push('qt');"
           "if (typeof QWebChannel !== 'undefined') found.push('QWebChannel');"
           "var walker = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);"
           "while (walker.nextNode()) found.push('comment ' + walker.currentNode.data);"
           "var handlers = window.webkit.messageHandlers;"
           "try { handlers.chan = {postMessage: function () { found.push('replaced'); }}; } catch (e) {}"
           "try { handlers.chan.postMessage = function () { found.push('replaced'); }; } catch (e) {}"
           "try { handlers.forged = {postMessage: function () {}}; } catch (e) {}"
           "try { window.webkit = {messageHandlers: {}}; } catch (e) {}"
           "document.dispatchEvent(new Event('orvane-post'));"
           "window.webkit.messageHandlers.chan.postMessage(found);"));
  ASSERT_TRUE(runEventLoopUntil([&] { return !handler.messages.empty(); }));
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(handler.jsonTexts(), std::vector<std::string>{"[]"});
}

// A channel registered while a page is shown reaches that page at once.
TEST_P(ORVQtViewsTest, AChannelAddedWhileAPageIsShownReachesItAtOnce) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  ScriptMessageRecorder first, later;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(first, "first"));
  webView->loadRequest(page("window.webkit.messageHandlers.first.postMessage('shown');"));
  ASSERT_TRUE(runEventLoopUntil([&] { return !first.messages.empty(); }));
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(later, "later"));
  bool posted = false;
  ASSERT_TRUE(runEventLoopUntil([&] {
    webView->evaluateJavaScript("window.webkit.messageHandlers.later.postMessage('now')",
                                [&](const std::optional<std::string>& error) { posted = !error; });
    runEventLoopUntil([&] { return posted || !later.messages.empty(); }, 1);
    return !later.messages.empty();
  }));
  EXPECT_EQ(later.jsonTexts()[0], R"("now")");
}

// Posts made in one task reach their handlers in the order posted, across
// channels, whole, however many and however long (past a MiB in all), with
// names and texts that hold colons, digits and characters beyond the BMP.
TEST_P(ORVQtViewsTest, PostsOfOneTaskArriveWholeAndInOrderAcrossChannels) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  struct Recorder : ORVScriptMessageHandler {
    void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
      heard.push_back(message.name + " " +
                      (message.body && message.body->jsonText() ? *message.body->jsonText() : "(none)"));
    }
    std::vector<std::string> heard;
  } recorder;
  const std::vector<std::string> channels = {"a", "1:b\xF0\x9F\x98\x80"};
  for (const std::string& channel : channels)
    ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(recorder, channel));
  webView->loadRequest(
      page("var h = window.webkit.messageHandlers, big = new Array(300001).join('7:\\ud83d\\ude00');"
           "for (var i = 0; i < 2000; i++) {"
           "  h[i % 3 ? 'a' : '1:b\\ud83d\\ude00'].postMessage(i % 500 === 7 ? big : i % 4 === 1 ? undefined "
           ": '12:' + i);"
           "}"));
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder.heard.size() >= 2000; }, 60));
  runEventLoopUntil([] { return false; }, 1);
  ASSERT_EQ(recorder.heard.size(), 2000u);
  std::string big;
  for (int i = 0; i < 300000; ++i) big += "7:\xF0\x9F\x98\x80";
  for (int i = 0; i < 2000; ++i) {
    SCOPED_TRACE(i);
    const std::string body = i % 500 == 7 ? nlohmann::json(big).dump()
                             : i % 4 == 1 ? "(none)"
                                          : nlohmann::json("12:" + std::to_string(i)).dump();
    EXPECT_EQ(recorder.heard[static_cast<size_t>(i)], channels[i % 3 ? 0 : 1] + " " + body);
  }
}

// Qt's evaluation tells how a script ended from a statement of its own after
// it: the script's own last value is never taken for its outcome, a thrown
// value is reported by the text Chromium's console gives it, a script that
// does not parse by its syntax error.
TEST_P(ORVQtViewsTest, AnEvaluationsOutcomeIsHowItEndedNotItsLastValue) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  webView->loadRequest(page("window.ready = true;"));
  auto evaluate = [&](const std::string& script) {
    bool done = false;
    std::optional<std::string> error;
    webView->evaluateJavaScript(script, [&](const std::optional<std::string>& e) {
      error = e;
      done = true;
    });
    EXPECT_TRUE(runEventLoopUntil([&] { return done; }));
    return error;
  };
  ASSERT_TRUE(runEventLoopUntil([&] { return !evaluate("window.ready === true || undefined_name"); }));
  for (const char* value : {"false", "'a text'", "'\\u0001'", "undefined", "null", "// a comment at the end",
                            "console.error('Uncaught but only a line of the page')"}) {
    EXPECT_EQ(evaluate(value), std::nullopt) << value;
  }
  const std::vector<std::pair<std::string, std::string>> thrown = {
      {"throw 'plain text'", "plain text"},
      {"throw false", "false"},
      {"throw Symbol('s')", "Symbol(s)"},
      {"undefined_name()", "ReferenceError: undefined_name is not defined"},
      {"throw {toString: function () { throw 1; }}", "exception"},
      {"console.error('Uncaught an earlier line'); throw 'the last word'", "the last word"},
      {"1 +", "SyntaxError: Unexpected token ';'"}};
  for (const auto& [script, text] : thrown)
    EXPECT_EQ(evaluate(script), std::optional<std::string>(text)) << script;
  // A failure's text is its own: the next script that ends well reports nothing.
  EXPECT_EQ(evaluate("throw 'first'"), std::optional<std::string>("first"));
  EXPECT_EQ(evaluate("1"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Qt, ORVViewsTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVPageBudgetTest, ::testing::Values(&qtToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Qt, ORVQtViewsTest, ::testing::Values(&qtToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
