// The Qt backend's views for real: the view rules against the Qt main queue
// and the QWebEngineView in the QWidget container, the page's values as they
// arrive, script errors, frames and page scripts that find no channel, and
// a teardown that leaves nothing behind.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "orvane/testing/ORVTesting.h"
#include "platform/ORVViewContract.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"
#include "tests/qt/ORVQtTestSupport.h"
#include "tests/support/ORVPageValueTable.h"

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

// A host's window holding a container view in a layout, and a loopback
// server of small pages; the page's part is played by scripts run in it.
class QtViewHarness : public ORVViewHarness {
 public:
  QtViewHarness() {
    testApplication();
    window_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    container_ = ORVQt::createContainerView();
    EXPECT_NE(container_, nullptr);
    if (!container_) return;
    layout->addWidget(ORVQt::widgetOf(container_));
    window_->resize(400, 300);
    window_->show();
    EXPECT_TRUE(runEventLoopUntil([&] { return container_->bounds().width >= 400; }));
  }
  ~QtViewHarness() override {
    container_.reset();
    window_.reset();
    runEventLoopUntil([] { return false; }, 0);
  }

  std::shared_ptr<ORVView> container() override { return container_; }
  void resizeContainer(double width, double height) override {
    window_->resize(static_cast<int>(width), static_cast<int>(height));
  }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override {
    return ORVQtWebView::create(frame);
  }
  bool shows(const std::shared_ptr<ORVView>& container, const std::shared_ptr<ORVView>& subview) override {
    QWidget* widget = ORVQt::widgetOf(subview);
    return widget && widget->parentWidget() == ORVQt::widgetOf(container) && widget->isVisible();
  }
  ORVMainQueue& mainQueue() override { return ORVQtMainQueue::shared(); }
  bool runUntil(const std::function<bool()>& done) override { return runEventLoopUntil(done); }
  std::string pageUrl(const std::string& name) override { return pages_.origin() + "/" + name; }
  void postFromPage(ORVWebView& webView, const std::string& channel, const std::string& json) override {
    webView.evaluateJavaScript(
        "window.webkit.messageHandlers[" + nlohmann::json(channel).dump() + "].postMessage(" + json + ")",
        nullptr);
  }
  void navigateFromPage(ORVWebView& webView, const std::string& url) override {
    webView.evaluateJavaScript("window.location.href = " + nlohmann::json(url).dump(), nullptr);
  }

 private:
  std::unique_ptr<QWidget> window_;
  std::shared_ptr<ORVView> container_;
  PageServer pages_;
};

ORVViewBackend qtViewBackend() {
  return {"Qt", [] { return std::make_unique<QtViewHarness>(); }};
}

INSTANTIATE_TEST_SUITE_P(Qt, ORVViewContractTest, ::testing::Values(qtViewBackend()), viewBackendName);

struct RecordingHandler : ORVScriptMessageHandler {
  void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
    messages.push_back(message);
  }
  std::vector<std::string> jsonTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : messages)
      texts.push_back(m.body && m.body->jsonText() ? *m.body->jsonText() : "(none)");
    return texts;
  }
  std::vector<ORVScriptMessage> messages;
};

class ORVQtViewsTest : public ORVQtWindowTest {
 protected:
  std::shared_ptr<ORVWebView> webViewInContainer() {
    auto webView = ORVQtWebView::create(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (webView) {
      EXPECT_TRUE(container_->addSubview(webView));
    }
    return webView;
  }

  static std::string page(const std::string& script) {
    return "data:text/html;charset=utf-8," +
           QUrl::toPercentEncoding(QString::fromStdString("<!DOCTYPE html><script>" + script + "</script>"))
               .toStdString();
  }
};

TEST_F(ORVQtViewsTest, PageValuesArriveAsTheirValueTree) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  RecordingHandler handler, other;
  ASSERT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  EXPECT_FALSE(webView->userContentController().addScriptMessageHandler(other, "chan"));
  webView->loadRequest(page(
      "var c = window.webkit.messageHandlers.chan;"
      "c.postMessage({key: 'k', jsonObject: {n: 3, f: 2.5, s: 'x\"y', list: [1, , null, true], u: undefined,"
      " deep: {a: {b: []}}}});"
      "c.postMessage(undefined);"
      "c.postMessage('text');"
      "c.postMessage({x: NaN});"
      "var cyclic = {}; cyclic.self = cyclic; c.postMessage(cyclic);"
      "c.postMessage('done');"));
  ASSERT_TRUE(runEventLoopUntil([&] { return handler.messages.size() >= 6; }));
  ASSERT_EQ(handler.messages.size(), 6u);
  for (const auto& message : handler.messages) EXPECT_EQ(message.name, "chan");
  ASSERT_TRUE(handler.messages[0].body);
  // Undefined members are left out, holes read as null.
  std::optional<std::string> first = handler.messages[0].body->jsonText();
  ASSERT_TRUE(first);
  EXPECT_EQ(
      nlohmann::json::parse(*first),
      nlohmann::json::parse(
          R"({"key":"k","jsonObject":{"n":3,"f":2.5,"s":"x\"y","list":[1,null,null,true],"deep":{"a":{"b":[]}}}})"));
  EXPECT_FALSE(handler.messages[1].body.has_value());
  EXPECT_EQ(handler.messages[2].body->kind(), ORVScriptValue::Kind::String);
  EXPECT_EQ(handler.messages[2].body->stringValue(), "text");
  ASSERT_TRUE(handler.messages[3].body->member("x"));
  EXPECT_TRUE(std::isnan(handler.messages[3].body->member("x")->numberValue()));
  EXPECT_EQ(handler.messages[3].body->jsonText(), std::nullopt);
  EXPECT_EQ(handler.messages[4].body->jsonText(), std::nullopt);  // a cycle has no JSON form, and ends
  EXPECT_TRUE(other.messages.empty());
}

// Posts made in one task reach their handlers in the order posted, across
// channels, whole, however many and however long (past a MiB in all), with
// names and texts that hold colons, digits and characters beyond the BMP.
TEST_F(ORVQtViewsTest, PostsOfOneTaskArriveWholeAndInOrderAcrossChannels) {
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

// The table of plain and hostile page values that every web engine's view
// runs, with the same outcomes as WebKit's (tests/gtk runs it on WebKitGTK).
TEST_F(ORVQtViewsTest, PlainAndHostileValuesArriveAsTheTableOfEveryEngineSays) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  orvtest::PageValueRecorder recorder;
  ASSERT_TRUE(recorder.registerWith(webView->userContentController()));
  webView->loadRequest(page(orvtest::pageValueScript()));
  ASSERT_TRUE(runEventLoopUntil([&] { return recorder.done; }, 120));
  orvtest::expectTableOutcomes(recorder);
}

TEST_F(ORVQtViewsTest, EvaluationReportsTheErrorMessageOnTheMainThread) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  webView->loadRequest(page("window.ready = true;"));
  struct Outcome {
    bool done = false;
    std::optional<std::string> error;
    bool onMain = false;
  };
  auto evaluate = [&](const std::string& script, bool fromAnotherThread) {
    auto outcome = std::make_shared<Outcome>();
    auto completion = [outcome](const std::optional<std::string>& error) {
      outcome->error = error;
      outcome->onMain = ORVQtMainQueue::shared().isMainThread();
      outcome->done = true;
    };
    if (fromAnotherThread) {
      std::thread([&] { webView->evaluateJavaScript(script, completion); }).join();
    } else {
      webView->evaluateJavaScript(script, completion);
    }
    EXPECT_TRUE(runEventLoopUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->onMain);
    return outcome->error;
  };
  ASSERT_TRUE(runEventLoopUntil([&] { return !evaluate("window.ready === true || undefined_name", false); }));
  EXPECT_EQ(evaluate("1 + 1", true), std::nullopt);
  // A script's own declarations stay in the page, as a top-level script's do.
  EXPECT_EQ(evaluate("var orvaneDeclared = 5; function orvaneDeclaredFunction() { return 6; }", false),
            std::nullopt);
  EXPECT_EQ(evaluate("if (orvaneDeclared + orvaneDeclaredFunction() !== 11) throw new Error('lost')", false),
            std::nullopt);
  std::optional<std::string> thrown = evaluate("throw new Error('boom from the page')", false);
  ASSERT_TRUE(thrown);
  EXPECT_NE(thrown->find("boom from the page"), std::string::npos) << *thrown;
  std::optional<std::string> syntax = evaluate("window.notifyMessage(\"a\"b\",{})", true);
  ASSERT_TRUE(syntax);
  EXPECT_FALSE(syntax->empty());
  // A script that ends in a comment, and one that throws what is no error.
  EXPECT_EQ(evaluate("1 // the end", false), std::nullopt);
  // A script's own last value, whatever its kind, is no outcome of its own.
  for (const char* value : {"false", "'a text'", "'\\u0001'", "undefined", "null"}) {
    EXPECT_EQ(evaluate(value, false), std::nullopt) << value;
  }
  EXPECT_EQ(evaluate("throw 'plain text'", false), std::optional<std::string>("plain text"));
  EXPECT_EQ(evaluate("throw false", false), std::optional<std::string>("false"));
  EXPECT_EQ(evaluate("throw Symbol('s')", false), std::optional<std::string>("Symbol(s)"));
  std::optional<std::string> odd = evaluate("throw {toString: function () { throw 1; }}", false);
  ASSERT_TRUE(odd);
  EXPECT_NE(odd->find("cannot be shown"), std::string::npos) << *odd;
}

TEST_F(ORVQtViewsTest, TheWebViewStandsAtItsFrameInTheContainer) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  QWidget* widget = ORVQt::widgetOf(webView);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->parentWidget(), ORVQt::widgetOf(container_));
  webView->setFrame({10, 20, 200, 100});
  ASSERT_TRUE(runEventLoopUntil([&] { return widget->geometry() == QRect(10, 20, 200, 100); }));
  EXPECT_EQ(container_->bounds().width, 400);  // the child's size does not feed back

  // A view of another backend is refused.
  ORVMemoryViews memory;
  EXPECT_FALSE(container_->addSubview(memory.createWebView({0, 0, 1, 1})));
  webView->removeFromSuperview();
  EXPECT_EQ(widget->parentWidget(), nullptr);
  EXPECT_FALSE(widget->isVisible());
  EXPECT_TRUE(ORVQt::widgetOf(container_)->findChildren<QWebEngineView*>().isEmpty());
}

// The web view's teardown ends the evaluation still running, and deletes the
// QWebEngineView and its page.
TEST_F(ORVQtViewsTest, TeardownEndsPendingEvaluationsAndDeletesTheViewAndPage) {
  RecordingHandler handler;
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
TEST_F(ORVQtViewsTest, ViewsWhoseWidgetsWereDeletedFirstGoQuietly) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  QPointer<QWidget> widget = ORVQt::widgetOf(webView);
  window_.reset();
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(ORVQt::widgetOf(container_), nullptr);
  EXPECT_EQ(ORVQt::widgetOf(webView), nullptr);
  RecordingHandler handler;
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
TEST_F(ORVQtViewsTest, FramesInsideThePageFindNoChannel) {
  PageServer pages;
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  RecordingHandler handler;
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
TEST_F(ORVQtViewsTest, APageScriptCannotReachTheTransportOrForgeAChannel) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  RecordingHandler handler;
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
TEST_F(ORVQtViewsTest, AChannelAddedWhileAPageIsShownReachesItAtOnce) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  RecordingHandler first, later;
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

}  // namespace
