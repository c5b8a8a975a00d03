// The fixture of the page budget cases (ORVPageBudgetCases.cpp): the views
// fixture with the log in a file of its own, read back for the ERROR lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <regex>
#include <string>

#include "orvane/ORVLogConfig.h"
#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/support/ORVTestFolder.h"
#include "tests/support/ORVTestLog.h"

namespace orvtest {

class ORVPageBudgetTest : public ORVViewsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVViewsTest::SetUp());
    dir_ = makeTestFolder("orvane-" + toolkit().name() + "-budget");
    ASSERT_FALSE(dir_.empty());
    ORVLogger::sharedLogger().configWith(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 4096));
  }
  void TearDown() override {
    ORVViewsTest::TearDown();
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    ORVSettings::reset();
    removeTestFolder(dir_);
  }

  // A web view (made under the budget set before) whose "chan" is heard by `handler`.
  std::shared_ptr<ORVWebView> webViewHeardBy(ORVScriptMessageHandler& handler) {
    auto webView = webViewInContainer();
    if (webView) {
      EXPECT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
    }
    return webView;
  }

  std::string logText() const { return loggedText(dir_ + "/OrvaneGame.log"); }

  // The sum of the counts the ERROR lines of dropped messages tell.
  uint64_t droppedInLog() const {
    const std::string log = logText();
    static const std::regex line("ORVLogger\\(ERROR\\)[^\\n]*page messages were dropped: ([0-9]+)");
    uint64_t sum = 0;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
      sum += std::stoull((*it)[1].str());
    return sum;
  }

  static std::string text(const ORVScriptMessage& message) {
    return message.body && message.body->isString() ? message.body->stringValue() : "(not a string)";
  }

  std::string dir_;
};

}  // namespace orvtest
