// What the cases of the real views share, for either toolkit: a recording
// message handler and the fixture that puts a web view into a container in a
// window of the toolkit that is the case's parameter, and loads pages that
// run a script.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "tests/realview/ORVRealViewTest.h"

namespace orvtest {

struct ScriptMessageRecorder : ORVScriptMessageHandler {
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

class ORVViewsTest : public ORVRealViewTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVRealViewTest::SetUp());
    platform_ = toolkit().createPlatform();
  }

  std::shared_ptr<ORVWebView> webViewInContainer() {
    auto webView = platform_->createWebView(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (webView) {
      EXPECT_TRUE(container_->addSubview(webView));
    }
    return webView;
  }

  std::string page(const std::string& script) const { return toolkit().pageRunning(script); }

  std::shared_ptr<ORVPlatform> platform_;
};

}  // namespace orvtest
