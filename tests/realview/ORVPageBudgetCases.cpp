// What a page can send towards its host, on either toolkit: a message over
// the byte limit is refused with its size, posts beyond what may be in flight
// are dropped and counted, the rest arrive in order and in slices that leave
// the main loop turning, a post made just before the page hangs arrives, and
// a frame still cannot speak. The budgets are small so that the cases are
// quick. Each toolkit's test program instantiates these cases.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVSettings.h"
#include "tests/realview/ORVPageBudgetFixture.h"

namespace orvtest {

// Sizes are UTF-8 bytes of the message's text as it crosses (a string's
// quotes count): 1, 2, 3 and 4 bytes a character, each just at the limit and
// just over it.
TEST_P(ORVPageBudgetTest, AMessageOverTheByteLimitIsRefusedWithItsSizeAndTheNextOneArrives) {
  ASSERT_TRUE(ORVSettings::setMaxPageMessageBytes(4096));
  struct Case {
    const char* value;
    int64_t bytes;  // of its text
  } cases[] = {
      {"'a'.repeat(4094)", 4096},
      {"'a'.repeat(4095)", 4097},
      {"'\\u00e9'.repeat(2047)", 4096},
      {"'\\u00e9'.repeat(2048)", 4098},
      {"'\\u0800'.repeat(1364)", 4094},
      {"'\\u0800'.repeat(1365)", 4097},
      {"'\\ud83d\\ude00'.repeat(1023)", 4094},
      {"'\\ud83d\\ude00'.repeat(1024)", 4098},
      {"{list: Array(2000).fill(1)}", 4016},
      {"{list: Array(2100).fill(1)}", 4216},
  };
  ScriptMessageRecorder handler;
  auto webView = webViewHeardBy(handler);
  ASSERT_NE(webView, nullptr);
  // postMessage answers whether each went.
  std::string script = "var c = window.webkit.messageHandlers.chan, went = '';";
  for (size_t i = 0; i < std::size(cases); ++i) {
    script += "went += c.postMessage(" + std::string(cases[i].value) + ") ? 'y' : 'n'; c.postMessage('next " +
              std::to_string(i) + "');";
  }
  webView->loadRequest(page(script + "c.postMessage('end ' + went);"));
  ASSERT_TRUE(runUntil(
      [&] { return !handler.messages.empty() && text(handler.messages.back()).rfind("end", 0) == 0; }));
  std::string went = "end ";
  for (const auto& c : cases) went += c.bytes <= 4096 ? 'y' : 'n';
  EXPECT_EQ(text(handler.messages.back()), went);

  std::vector<std::string> expected, arrived;
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].bytes <= 4096) expected.push_back("value " + std::to_string(i));
    expected.push_back("next " + std::to_string(i));
  }
  expected.push_back("end");
  size_t next = 0;
  for (const auto& message : handler.messages) {
    if (message.body && message.body->isString() && message.body->stringValue().rfind("next ", 0) == 0) {
      arrived.push_back(message.body->stringValue());
      ++next;
    } else if (text(message).rfind("end", 0) == 0) {
      arrived.push_back("end");
    } else {
      arrived.push_back("value " + std::to_string(next));
    }
  }
  EXPECT_EQ(arrived, expected);
  const std::string log = logText();
  for (const auto& c : cases) {
    const std::string line = "a page message of " + std::to_string(c.bytes) + " bytes to chan is refused";
    EXPECT_EQ(log.find(line) != std::string::npos, c.bytes > 4096) << c.value << "\n" << log;
  }
}

// One task floods its channel: what may be in flight crosses (none of the
// host's word can come back within the task), the rest is dropped and told
// at ERROR with its count; once the host has handled the first, a post gets
// through again.
TEST_P(ORVPageBudgetTest, AFloodBeyondTheInFlightBoundDeliversTheFirstInOrderAndCountsTheRest) {
  struct Case {
    const char* name;
    int64_t messages, bytes;
    int size;      // of each post's filler
    int admitted;  // how many of the first cross
  } cases[] = {
      {"the count decides", 16, 1 << 20, 10, 16},
      // Each record holds its filler, the number and some 16 units of framing.
      {"the bytes decide", 64, 40000, 4000, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(ORVSettings::setMaxPageMessagesInFlight(c.messages));
    ASSERT_TRUE(ORVSettings::setMaxPageBytesInFlight(c.bytes));
    ScriptMessageRecorder handler;
    auto webView = webViewHeardBy(handler);
    ASSERT_NE(webView, nullptr);
    const int posts = 2000;
    const uint64_t before = droppedInLog();
    webView->loadRequest(page("var c = window.webkit.messageHandlers.chan, fill = 'x'.repeat(" +
                              std::to_string(c.size) + "); window.went = 0; for (var i = 0; i < " +
                              std::to_string(posts) +
                              "; i++) if (c.postMessage({n: i, fill: fill})) window.went++;"));
    ASSERT_TRUE(runUntil([&] {
      return handler.messages.size() >= static_cast<size_t>(c.admitted) &&
             droppedInLog() - before >= static_cast<uint64_t>(posts - c.admitted);
    }));
    ASSERT_EQ(handler.messages.size(), static_cast<size_t>(c.admitted));
    for (int i = 0; i < c.admitted; ++i) {
      const ORVScriptValue* n = handler.messages[i].body ? handler.messages[i].body->member("n") : nullptr;
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->numberValue(), i);
    }
    EXPECT_EQ(droppedInLog() - before, static_cast<uint64_t>(posts - c.admitted));
    // The host's word on what it handled reached the page before this script runs.
    webView->evaluateJavaScript("window.webkit.messageHandlers.chan.postMessage('after ' + window.went)",
                                nullptr);
    ASSERT_TRUE(runUntil([&] { return text(handler.messages.back()).rfind("after", 0) == 0; }));
    // The page was told which went.
    EXPECT_EQ(text(handler.messages.back()), "after " + std::to_string(c.admitted));
    EXPECT_EQ(handler.messages.size(), static_cast<size_t>(c.admitted) + 1);
    webView->removeFromSuperview();
  }
}

// A burst that all may cross, each message slow to handle: the main loop
// turns between slices of it, and the burst arrives whole and in order. Each
// message asks for a task of the main queue when none is waiting; the tasks
// that ran tell how many turns the loop took.
TEST_P(ORVPageBudgetTest, ABurstIsHandledInSlicesThatLetTheMainLoopTurn) {
  ASSERT_TRUE(ORVSettings::setMaxPageMessagesInFlight(400));
  struct Slow : ORVScriptMessageHandler {
    explicit Slow(ORVMainQueue& queue) : queue_(queue) {}
    void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
      numbers.push_back(message.body ? message.body->numberValue() : -1);
      turnsAt.push_back(*turns);
      if (!*waiting) {
        *waiting = true;
        queue_.async([turns = turns, waiting = waiting] {
          ++*turns;
          *waiting = false;
        });
      }
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    ORVMainQueue& queue_;
    std::shared_ptr<int> turns = std::make_shared<int>(0);
    std::shared_ptr<bool> waiting = std::make_shared<bool>(false);
    std::vector<double> numbers;
    std::vector<int> turnsAt;
  } handler(platform_->mainQueue());
  auto webView = webViewHeardBy(handler);
  ASSERT_NE(webView, nullptr);
  webView->loadRequest(
      page("var c = window.webkit.messageHandlers.chan; for (var i = 0; i < 400; i++) c.postMessage(i);"));
  ASSERT_TRUE(runUntil([&] { return handler.numbers.size() >= 400; }));
  ASSERT_EQ(handler.numbers.size(), 400u);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(handler.numbers[i], i);
  // Each message takes a millisecond: a slice holds about eight, never the whole burst.
  size_t longestRun = 0, run = 0;
  for (size_t i = 0; i < handler.turnsAt.size(); ++i) {
    run = i > 0 && handler.turnsAt[i] == handler.turnsAt[i - 1] ? run + 1 : 1;
    longestRun = std::max(longestRun, run);
  }
  EXPECT_LE(longestRun, 40u);
}

// The post crosses inside postMessage, so the task that never ends loses
// nothing; the host stays responsive and takes the view down.
TEST_P(ORVPageBudgetTest, APostMadeJustBeforeThePageHangsArrives) {
  ScriptMessageRecorder handler;
  auto webView = webViewHeardBy(handler);
  ASSERT_NE(webView, nullptr);
  webView->loadRequest(page("window.webkit.messageHandlers.chan.postMessage('first');"));
  ASSERT_TRUE(runUntil([&] { return !handler.messages.empty(); }));
  std::optional<std::string> hung;
  bool ended = false;
  webView->evaluateJavaScript(
      "window.webkit.messageHandlers.chan.postMessage('before the hang'); while (true) {}",
      [&](const std::optional<std::string>& error) {
        hung = error;
        ended = true;
      });
  ASSERT_TRUE(runUntil([&] { return handler.messages.size() >= 2; }));
  EXPECT_EQ(text(handler.messages[0]), "first");
  EXPECT_EQ(text(handler.messages[1]), "before the hang");
  // The main loop still turns: a task of the main queue runs.
  bool ran = false;
  platform_->mainQueue().async([&ran] { ran = true; });
  EXPECT_TRUE(runUntil([&] { return ran; }));
  webView->removeFromSuperview();
  webView.reset();
  EXPECT_TRUE(runUntil([&] { return childCount() == 0 && ended; }));
  EXPECT_TRUE(hung.has_value()) << "the script never ended, so it cannot have ended well";
}

// A value far deeper than the reading goes arrives cut, telling why.
TEST_P(ORVPageBudgetTest, AValueNestedFarTooDeeplyArrivesTellingSo) {
  ScriptMessageRecorder handler;
  auto webView = webViewHeardBy(handler);
  ASSERT_NE(webView, nullptr);
  webView->loadRequest(
      page("var c = window.webkit.messageHandlers.chan, deep = [];"
           "for (var i = 0; i < 100000; i++) deep = [deep];"
           "c.postMessage(deep); c.postMessage('next');"));
  ASSERT_TRUE(runUntil([&] { return !handler.messages.empty() && text(handler.messages.back()) == "next"; }));
  ASSERT_EQ(handler.messages.size(), 2u);
  ASSERT_TRUE(handler.messages[0].body);
  std::string why;
  EXPECT_EQ(handler.messages[0].body->jsonText(&why), std::nullopt);
  EXPECT_NE(why.find("nested too deeply"), std::string::npos) << why;
}

// Frames of the page, of its origin and sandboxed, find no channel of their
// own; what they say reaches the host only through the top frame.
TEST_P(ORVPageBudgetTest, AFrameStillCannotSpeak) {
  ScriptMessageRecorder handler;
  auto webView = webViewHeardBy(handler);
  ASSERT_NE(webView, nullptr);
  const std::string frame =
      "<script>var w = window.webkit, said = \\'no channel\\';"
      "try { if (w && w.messageHandlers && w.messageHandlers.chan) {"
      " w.messageHandlers.chan.postMessage(\\'leak\\'); said = \\'posted\\'; } } catch (e) { said = "
      "\\'threw\\'; }"
      "parent.postMessage(said, \\'*\\');<\\/script>";
  webView->loadRequest(
      page("var c = window.webkit.messageHandlers.chan;"
           "window.addEventListener('message', function (e) { c.postMessage('frame: ' + e.data); });"
           "['', 'allow-scripts'].forEach(function (sandbox) {"
           " var f = document.createElement('iframe'); if (sandbox) f.sandbox = sandbox;"
           " f.srcdoc = '" +
           frame + "'; document.documentElement.appendChild(f); });"));
  ASSERT_TRUE(runUntil([&] { return handler.messages.size() >= 2; }));
  std::vector<std::string> said;
  for (const auto& message : handler.messages) said.push_back(text(message));
  EXPECT_EQ(said, (std::vector<std::string>{"frame: no channel", "frame: no channel"}));
}

}  // namespace orvtest
