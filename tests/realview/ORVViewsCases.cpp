// The real views of either toolkit: the page's values as they arrive in the
// web view of the container, script evaluation's errors on the main thread,
// and the web view's place in its container. Each toolkit's test program
// instantiates these cases.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "orvane/ORVSettings.h"
#include "orvane/testing/ORVTesting.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/support/ORVPageValueTable.h"

namespace orvtest {

TEST_P(ORVViewsTest, PageValuesArriveAsTheirValueTree) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  ScriptMessageRecorder handler, other;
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
  ASSERT_TRUE(runUntil([&] { return handler.messages.size() >= 6; }));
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

// The table of plain and hostile page values that every web engine's view
// runs, with the same outcomes.
TEST_P(ORVViewsTest, PlainAndHostileValuesArriveAsTheTableOfEveryEngineSays) {
  // The table's largest value is over the default message limit, which the
  // budget cases test: here it is let through whole.
  ASSERT_TRUE(ORVSettings::setMaxPageMessageBytes(int64_t{64} << 20));
  struct Reset {
    ~Reset() { ORVSettings::reset(); }
  } reset;
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  orvtest::PageValueRecorder recorder;
  ASSERT_TRUE(recorder.registerWith(webView->userContentController()));
  webView->loadRequest(page(orvtest::pageValueScript()));
  ASSERT_TRUE(runUntil([&] { return recorder.done; }, 120));
  orvtest::expectTableOutcomes(recorder);
}

TEST_P(ORVViewsTest, EvaluationReportsTheErrorMessageOnTheMainThread) {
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
    auto completion = [this, outcome](const std::optional<std::string>& error) {
      outcome->error = error;
      outcome->onMain = platform_->mainQueue().isMainThread();
      outcome->done = true;
    };
    if (fromAnotherThread) {
      std::thread([&] { webView->evaluateJavaScript(script, completion); }).join();
    } else {
      webView->evaluateJavaScript(script, completion);
    }
    EXPECT_TRUE(runUntil([&] { return outcome->done; }));
    EXPECT_TRUE(outcome->onMain);
    return outcome->error;
  };
  ASSERT_TRUE(runUntil([&] { return !evaluate("window.ready === true || undefined_name", false); }));
  EXPECT_EQ(evaluate("1 + 1", true), std::nullopt);
  // A script's own declarations stay in the page, as a top-level script's do.
  EXPECT_EQ(evaluate("var orvaneDeclared = 5; function orvaneDeclaredFunction() { return 6; }"
                     " let orvaneLet = 7; class OrvaneKind {}",
                     false),
            std::nullopt);
  EXPECT_EQ(evaluate("if (orvaneDeclared + orvaneDeclaredFunction() + orvaneLet !== 18 ||"
                     " typeof OrvaneKind !== 'function') throw new Error('lost')",
                     false),
            std::nullopt);
  std::optional<std::string> thrown = evaluate("throw new Error('boom from the page')", false);
  ASSERT_TRUE(thrown);
  EXPECT_NE(thrown->find("boom from the page"), std::string::npos) << *thrown;
  std::optional<std::string> syntax = evaluate("window.notifyMessage(\"a\"b\",{})", true);
  ASSERT_TRUE(syntax);
  EXPECT_FALSE(syntax->empty());
  // A script that ends in a comment, and one that throws what is no error.
  EXPECT_EQ(evaluate("1 // the end", false), std::nullopt);
  std::optional<std::string> odd = evaluate("throw {toString: function () { throw 1; }}", false);
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->empty());
}

TEST_P(ORVViewsTest, TheWebViewStandsAtItsFrameInTheContainer) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  EXPECT_TRUE(toolkit().standsIn(webView, container_));
  webView->setFrame({10, 20, 200, 100});
  ASSERT_TRUE(runUntil([&] { return toolkit().standsAt(webView, {10, 20, 200, 100}); }));
  EXPECT_EQ(container_->bounds().width, 400);  // the child's size does not feed back

  // A view of another backend is refused.
  ORVMemoryViews memory;
  EXPECT_FALSE(container_->addSubview(memory.createWebView({0, 0, 1, 1})));
  webView->removeFromSuperview();
  EXPECT_TRUE(toolkit().isOutOf(webView, container_));
  EXPECT_EQ(childCount(), 0);
}

}  // namespace orvtest
