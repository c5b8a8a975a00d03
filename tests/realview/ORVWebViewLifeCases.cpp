// A real web view's own life, in either toolkit: the top frame's loads as its
// load observer hears them, a load replaced by a newer one, and user scripts.
// Each toolkit's test program instantiates these cases; what only one web
// engine does is in that toolkit's own WebViewLife test.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/realview/ORVWebViewLifeFixture.h"

namespace orvtest {

TEST_P(ORVWebViewLifeTest, ALoadIsToldStartedCommittedAndFinishedUnderItsAddressWithoutQuery) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  const std::string hello = origin_ + "/hello";
  const std::string other = origin_ + "/other";
  webView_->loadRequest(hello + "?roomId=r1&token=t#top");
  ASSERT_TRUE(runUntil([&] { return observer.count("finished " + hello) == 1; }));
  webView_->loadRequest(other + "#only-a-fragment");
  ASSERT_TRUE(runUntil([&] { return observer.count("finished " + other) == 1; }));
  EXPECT_EQ(observer.events,
            (std::vector<std::string>{"started " + hello, "committed " + hello, "finished " + hello,
                                      "started " + other, "committed " + other, "finished " + other}));
  // The view's own address keeps what the page was loaded with.
  EXPECT_EQ(webView_->url(), other + "#only-a-fragment");
  EXPECT_EQ(handler.messages, std::vector<std::string>{R"({"page":"hello"})"});
}

// A load that a newer one replaces before its page came is cancelled by
// the web engine: neither failed nor finished.
TEST_P(ORVWebViewLifeTest, ALoadReplacedByANewerOneIsNotToldAsFailed) {
  RecordingObserver observer;
  webView_ = webViewHeardBy(observer);
  ASSERT_NE(webView_, nullptr);
  const std::string slow = origin_ + "/slow";
  webView_->loadRequest(slow);
  ASSERT_TRUE(runUntil([&] { return observer.count("started " + slow) == 1; }));
  ASSERT_NO_FATAL_FAILURE(loadAndFinish(*webView_, observer, "/hello"));
  slow_.release();
  const std::string hello = origin_ + "/hello";
  EXPECT_EQ(observer.events, (std::vector<std::string>{"started " + slow, "started " + hello,
                                                       "committed " + hello, "finished " + hello}));
  EXPECT_TRUE(observer.failures.empty());
}

// A user script runs at the start of each document of the top frame, before
// the page's first script, and not in the page's frames; off the main thread,
// or holding NUL, none is added.
TEST_P(ORVWebViewLifeTest, AUserScriptRunsInTheTopFrameBeforeThePagesScriptsAndNotInItsFrames) {
  RecordingObserver observer;
  RecordingHandler handler;
  webView_ = webViewHeardBy(observer, &handler);
  ASSERT_NE(webView_, nullptr);
  bool offMain = true;
  std::thread([&] {
    offMain = webView_->userContentController().addUserScript("window.orvaneOffMain = 1;");
  }).join();
  EXPECT_FALSE(offMain);
  // WebKit would run a script holding NUL cut short at it.
  EXPECT_FALSE(
      webView_->userContentController().addUserScript(std::string("window.orvaneOffMain = 2;") + '\0'));
  ASSERT_TRUE(
      webView_->userContentController().addUserScript("window.orvaneEarly = (window.orvaneEarly || 0) + 1;"));
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    webView_->loadRequest(origin_ + "/top");
    ASSERT_TRUE(runUntil([&] { return handler.messages.size() == static_cast<size_t>(load); }));
    EXPECT_EQ(nlohmann::json::parse(handler.messages.back()),
              nlohmann::json::parse(R"({"early":1,"offMain":"absent","frame":"absent"})"));
  }
}

}  // namespace orvtest
