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
#include "tests/realview/ORVRealViewToolkit.h"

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

class ORVViewsTest : public ::testing::TestWithParam<const ORVRealViewToolkit*> {
 protected:
  void SetUp() override {
    std::string error;
    window_ = toolkit().openWindow(&error);
    ASSERT_NE(window_, nullptr) << error;
    container_ = window_->container();
    ASSERT_NE(container_, nullptr);
    ASSERT_TRUE(runUntil([&] { return container_->bounds().width >= 400; }));
    platform_ = toolkit().createPlatform();
  }

  void TearDown() override {
    container_.reset();
    window_.reset();
  }

  const ORVRealViewToolkit& toolkit() const { return *GetParam(); }
  bool runUntil(const std::function<bool()>& done, int seconds = 60) const {
    return toolkit().runUntil(done, seconds);
  }
  int childCount() const { return window_->childCount(); }

  std::shared_ptr<ORVWebView> webViewInContainer() {
    auto webView = platform_->createWebView(container_->bounds());
    EXPECT_NE(webView, nullptr);
    if (webView) {
      EXPECT_TRUE(container_->addSubview(webView));
    }
    return webView;
  }

  std::string page(const std::string& script) const { return toolkit().pageRunning(script); }

  std::unique_ptr<ORVTestWindow> window_;
  std::shared_ptr<ORVView> container_;
  std::shared_ptr<ORVPlatform> platform_;
};

}  // namespace orvtest
