// The Qt backend's views for real: the Qt main queue, the QWebEngineView in
// the QWidget container, the page's values as they arrive, script errors,
// and a teardown that leaves nothing behind.
#include <gtest/gtest.h>

#include <QUrl>
#include <QWebEngineView>
#include <cmath>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"
#include "tests/qt/ORVQtTestSupport.h"

namespace {

struct RecordingHandler : ORVScriptMessageHandler {
  void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
    messages.push_back(message);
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

}  // namespace
