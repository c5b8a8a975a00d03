// The rules every backend's views follow: bounds and their observers, a web
// view's place in its container, the page's channels, script evaluation, and
// the top frame's loads under the navigation delegate.
#include "tests/support/ORVViewContract.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

// Keeps the object and context as plain pointers, which the tests only compare for identity.
// Observers are registered by reference, so a test removes them before they leave scope.
struct RecordingObserver : ORVKeyValueObserver {
  struct Call {
    std::string keyPath;
    ORVView* object;
    ORVKeyValueChange change;
    void* context;
  };
  void observeValueForKeyPath(const std::string& keyPath, ORVView& object, const ORVKeyValueChange& change,
                              void* context) override {
    calls.push_back({keyPath, &object, change, context});
  }
  std::vector<Call> calls;
};

// Notes the thread while the message is being delivered, since that cannot be told afterwards from
// the stored message.
struct RecordingHandler : ORVScriptMessageHandler {
  struct Message {
    ORVScriptMessage message;
    ORVUserContentController* controller;
    bool onMainThread;
  };
  explicit RecordingHandler(ORVMainQueue& mainQueue) : queue(mainQueue) {}
  void userContentController(ORVUserContentController& controller, const ORVScriptMessage& message) override {
    messages.push_back({message, &controller, queue.isMainThread()});
  }
  ORVMainQueue& queue;
  std::vector<Message> messages;
};

// Lets every address through but those holding "refused"; records each question.
struct RecordingDelegate : ORVNavigationDelegate {
  explicit RecordingDelegate(ORVMainQueue& mainQueue) : queue(mainQueue) {}
  bool webViewShouldNavigateMainFrame(ORVWebView& webView, const std::string& url) override {
    asked.push_back(url);
    webViews.push_back(&webView);
    // Once false it stays false: a single question off the main thread is enough to fail a test
    // that checks the flag at its end.
    onMainThread = onMainThread && queue.isMainThread();
    return url.find("refused") == std::string::npos;
  }
  bool wasAsked(const std::string& url) const {
    for (const auto& a : asked) {
      if (a == url) return true;
    }
    return false;
  }
  ORVMainQueue& queue;
  std::vector<std::string> asked;
  std::vector<ORVWebView*> webViews;
  // Starts true and so also holds when nothing was asked; a test needs wasAsked() beside it to
  // prove that a question came at all.
  bool onMainThread = true;
};

// A view of no backend.
struct ForeignView : ORVView {
  ORVRect bounds() const override { return {0, 0, 10, 10}; }
  bool addSubview(std::shared_ptr<ORVView>) override { return false; }
  void addObserver(ORVKeyValueObserver&, const std::string&, void*) override {}
  void removeObserver(ORVKeyValueObserver&, const std::string&) override {}
  std::string description() const override { return "foreign"; }
};

// Whether `calls` are the steps, one call each, from `from` to `to`.
::testing::AssertionResult chainOfChanges(const std::vector<RecordingObserver::Call>& calls,
                                          const ORVRect& from, const ORVRect& to) {
  // A backend may report one resize in several steps. From 320x480 to 420x530, the calls 320x480
  // to 420x480 and 420x480 to 420x530 pass. A call that starts elsewhere than the last one ended,
  // or that changes nothing, fails, and so does an empty list.
  if (calls.empty()) return ::testing::AssertionFailure() << "no call";
  ORVRect at = from;
  for (const auto& call : calls) {
    if (call.change.oldValue != at || call.change.newValue == at) {
      return ::testing::AssertionFailure()
             << "a call from " << call.change.oldValue.description() << " to "
             << call.change.newValue.description() << " while at " << at.description();
    }
    at = call.change.newValue;
  }
  if (at != to) return ::testing::AssertionFailure() << "ended at " << at.description();
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST_P(ORVViewContractTest, BoundsObserversHearEachChangeOncePerObservation) {
  const ORVRect start = container_->bounds();
  // Only the size grows; the origin is kept, because resizeContainer() takes just a width and a
  // height.
  const ORVRect wider{start.x, start.y, start.width + 100, start.height + 50};
  RecordingObserver twice, once, frameOnly;
  int context = 0;
  container_->addObserver(twice, "bounds", &context);
  container_->addObserver(twice, "bounds", &context);
  container_->addObserver(once, "bounds");
  container_->addObserver(frameOnly, "frame");  // accepted, never reported

  harness_->resizeContainer(wider.width, wider.height);
  ASSERT_TRUE(
      harness_->runUntil([&] { return !once.calls.empty() && once.calls.back().change.newValue == wider; }));
  // The wait above ends at the first call that reports the final size. Settling before the counts
  // gives a surplus call the chance to show up in them.
  settle();
  EXPECT_EQ(container_->bounds(), wider);
  EXPECT_TRUE(chainOfChanges(once.calls, start, wider));
  // The number of steps is left to the backend, so the counts are compared with each other: two
  // steps mean 2 calls for `once` and 4 for `twice`, which was added two times.
  ASSERT_EQ(twice.calls.size(), 2 * once.calls.size());
  for (const auto& call : twice.calls) {
    EXPECT_EQ(call.keyPath, "bounds");
    EXPECT_EQ(call.object, container_.get());
    EXPECT_EQ(call.context, &context);
  }
  EXPECT_EQ(once.calls[0].context, nullptr);
  EXPECT_TRUE(frameOnly.calls.empty());

  // Removing ends one observation; the other one still hears.
  twice.calls.clear();
  once.calls.clear();
  container_->removeObserver(twice, "bounds");
  container_->removeObserver(once, "bounds");
  container_->removeObserver(once, "bounds");  // none left: nothing happens
  // `once` is now expected to stay silent, so waiting on it would only time out. The witness tells
  // when the second resize has arrived and how many steps it took.
  RecordingObserver witness;
  container_->addObserver(witness, "bounds");
  harness_->resizeContainer(start.width, start.height);
  ASSERT_TRUE(harness_->runUntil(
      [&] { return !witness.calls.empty() && witness.calls.back().change.newValue == start; }));
  settle();
  EXPECT_TRUE(chainOfChanges(witness.calls, wider, start));
  // Equal counts show that exactly one of the two observations of `twice` is left: none would give
  // 0 calls, both would give double.
  EXPECT_EQ(twice.calls.size(), witness.calls.size());
  EXPECT_TRUE(once.calls.empty());
  // Ends the second observation of `twice`, and with the next two lines the remaining ones, before
  // the observers on the stack are gone while container_ still stands.
  container_->removeObserver(twice, "bounds");
  container_->removeObserver(witness, "bounds");
  container_->removeObserver(frameOnly, "frame");
}

TEST_P(ORVViewContractTest, AWebViewStandsInItsContainerUntilItLeaves) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  EXPECT_TRUE(harness_->runUntil([&] { return harness_->shows(container_, webView); }));
  // A container takes only views it can place in its own backend, and answers false for others
  // instead of failing later.
  EXPECT_FALSE(container_->addSubview(std::make_shared<ForeignView>()));

  webView->removeFromSuperview();
  settle();
  EXPECT_FALSE(harness_->shows(container_, webView));
  webView->removeFromSuperview();  // without a superview, nothing happens
  settle();

  // It may come back.
  EXPECT_TRUE(container_->addSubview(webView));
  EXPECT_TRUE(harness_->runUntil([&] { return harness_->shows(container_, webView); }));
  webView->removeFromSuperview();
  settle();
}

TEST_P(ORVViewContractTest, SetFrameMovesTheWebViewAndItsBoundsFollowTheSize) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  RecordingObserver observer;
  webView->addObserver(observer, "bounds");
  // Bounds always have their origin at 0,0, so a frame of {10, 20, 200, 100} gives bounds of {0,
  // 0, 200, 100}. The second step moves the view to 30,40 at the same size, which leaves the
  // bounds equal and must not be reported.
  const struct {
    ORVRect frame;
    bool sizeChanges;
  } steps[] = {
      {{10, 20, 200, 100}, true},
      {{30, 40, 200, 100}, false},  // moved, same size
      {{0, 0, 120, 90}, true},
  };
  // The size the view got from its container is the old value expected in the first report; after
  // that each step's result becomes the next one's old value.
  ORVRect bounds = webView->bounds();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.frame.description());
    size_t before = observer.calls.size();
    webView->setFrame(step.frame);
    settle();
    EXPECT_EQ(webView->frame(), step.frame);
    ORVRect expected{0, 0, step.frame.width, step.frame.height};
    EXPECT_EQ(webView->bounds(), expected);
    // Stricter than for the container: setFrame() must report a new size in exactly one call, not
    // in a chain of steps.
    ASSERT_EQ(observer.calls.size(), before + (step.sizeChanges ? 1 : 0));
    if (step.sizeChanges) {
      EXPECT_EQ(observer.calls.back().change.oldValue, bounds);
      EXPECT_EQ(observer.calls.back().change.newValue, expected);
      EXPECT_EQ(observer.calls.back().object, webView.get());
    }
    bounds = expected;
  }
  webView->removeObserver(observer, "bounds");
  webView->removeFromSuperview();
  settle();
}

TEST_P(ORVViewContractTest, PageMessagesReachTheFirstHandlerOfTheirChannelOnTheMainThread) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  RecordingHandler first(harness_->mainQueue()), second(harness_->mainQueue());
  ORVUserContentController& registry = webView->userContentController();
  // A channel name belongs to the first handler that takes it. The second one is refused for
  // "chan", yet may still serve "other", so the refusal is about the name and not about the
  // handler.
  ASSERT_TRUE(registry.addScriptMessageHandler(first, "chan"));
  EXPECT_FALSE(registry.addScriptMessageHandler(second, "chan"));
  ASSERT_TRUE(registry.addScriptMessageHandler(second, "other"));
  webView->loadRequest(harness_->pageUrl("messages"));
  // The messages are posted from within the page, so it has to be the one shown before the first
  // post.
  ASSERT_TRUE(harness_->runUntil([&] { return webView->url() == harness_->pageUrl("messages"); }));

  harness_->postFromPage(*webView, "chan", R"({"key":"k","jsonObject":{"n":3}})");
  harness_->postFromPage(*webView, "other", R"("text")");
  harness_->postFromPage(*webView, "chan", "[1,true,null]");
  ASSERT_TRUE(harness_->runUntil([&] { return first.messages.size() >= 2 && !second.messages.empty(); }));
  // Gives a duplicate, or a "chan" message wrongly sent to the second handler too, time to arrive
  // before the exact counts are checked.
  settle();
  ASSERT_EQ(first.messages.size(), 2u);
  ASSERT_EQ(second.messages.size(), 1u);
  const char* expected[] = {R"({"key":"k","jsonObject":{"n":3}})", "[1,true,null]"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i]);
    const auto& m = first.messages[i];
    EXPECT_EQ(m.message.name, "chan");
    ASSERT_TRUE(m.message.body);
    ASSERT_TRUE(m.message.body->jsonText());
    // Both sides are parsed before comparing, so a backend may write the JSON with other spacing
    // or another key order.
    EXPECT_EQ(nlohmann::json::parse(*m.message.body->jsonText()), nlohmann::json::parse(expected[i]));
    EXPECT_EQ(m.controller, &registry);
    EXPECT_TRUE(m.onMainThread);
    EXPECT_TRUE(m.message.frameInfo.isMainFrame);
  }
  EXPECT_EQ(second.messages[0].message.name, "other");
  ASSERT_TRUE(second.messages[0].message.body);
  // A body that is a JSON string is read without its quotes: the page posts "text" in quotes and
  // stringValue() gives the bare word.
  EXPECT_EQ(second.messages[0].message.body->stringValue(), "text");
  EXPECT_TRUE(second.messages[0].onMainThread);
  webView->removeFromSuperview();
  settle();
}

// Counts every report it gets; a replaced or cleared observer must get none.
struct CountingLoadObserver : ORVWebViewLoadObserver {
  void webViewDidStartLoad(ORVWebView&, const std::string&) override { ++calls; }
  void webViewDidCommitLoad(ORVWebView&, const std::string&) override { ++calls; }
  void webViewDidFinishLoad(ORVWebView&, const std::string&) override { ++calls; }
  void webViewDidFailLoad(ORVWebView&, const ORVPageLoadFailure&) override { ++calls; }
  void webViewWebProcessDidEnd(ORVWebView&, ORVWebProcessEnd) override { ++calls; }
  void webViewWebProcessResponsiveDidChange(ORVWebView&, bool) override { ++calls; }
  int calls = 0;
};

TEST_P(ORVViewContractTest, ALoadObserverMayBeReplacedOrClearedAndGoesUnheardAfterwards) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  webView->setLoadObserver(nullptr);  // none before any was set
  // Held on the heap so that it can be destroyed while the web view lives on; `second` stays on
  // the stack to be counted to the end.
  auto first = std::make_unique<CountingLoadObserver>();
  CountingLoadObserver second;
  webView->setLoadObserver(first.get());
  webView->setLoadObserver(&second);
  first.reset();  // replaced: the web view must no longer reach it
  settle();
  webView->setLoadObserver(&second);  // the same one again
  webView->setLoadObserver(nullptr);
  settle();
  // This test requests no load, so even the observer that was set for a while has nothing to hear;
  // replacing and clearing must not cause reports of their own.
  EXPECT_EQ(second.calls, 0);
  // The view goes on as before: it stands in its container and leaves it.
  EXPECT_TRUE(harness_->runUntil([&] { return harness_->shows(container_, webView); }));
  webView->removeFromSuperview();
  EXPECT_TRUE(harness_->runUntil([&] { return !harness_->shows(container_, webView); }));
  // Destroying the view must not bring a report to the cleared observer either, hence the second
  // count below.
  webView.reset();
  settle();
  EXPECT_EQ(second.calls, 0);
}

TEST_P(ORVViewContractTest, AddUserScriptTakesEachScriptOnTheMainThread) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  // The main thread is a precondition of the calls below, so it is asserted and not just assumed.
  ASSERT_TRUE(harness_->mainQueue().isMainThread());
  ORVUserContentController& registry = webView->userContentController();
  EXPECT_TRUE(registry.addUserScript("window.orvaneContractFirst = 1;"));
  EXPECT_TRUE(registry.addUserScript("window.orvaneContractSecond = 2;"));
  // Unlike a second handler for one channel, a repeated script is not refused. Only the answers
  // are checked here; no page is loaded to run the scripts.
  EXPECT_TRUE(registry.addUserScript("window.orvaneContractFirst = 1;"));  // the same text again
  webView->removeFromSuperview();
  settle();
}

TEST_P(ORVViewContractTest, EvaluationCompletesOnceOnTheMainThreadAlsoWhenTheViewGoesFirst) {
  struct Outcome {
    int calls = 0;
    std::optional<std::string> error;
    bool onMainThread = false;
  };
  auto evaluate = [this](ORVWebView& webView, bool fromAnotherThread) {
    // Shared with the completion, which runs after this lambda has returned and, in the last part
    // of the test, after the view has been let go.
    auto outcome = std::make_shared<Outcome>();
    auto completion = [this, outcome](const std::optional<std::string>& error) {
      // Counted, not just flagged, so that a completion that runs twice is noticed.
      ++outcome->calls;
      outcome->error = error;
      outcome->onMainThread = harness_->mainQueue().isMainThread();
    };
    if (fromAnotherThread) {
      // Joining at once keeps the captured references valid, but it also blocks the main thread,
      // so evaluateJavaScript() must return without waiting for work on the main queue.
      std::thread([&] { webView.evaluateJavaScript("1 + 1", completion); }).join();
    } else {
      webView.evaluateJavaScript("1 + 1", completion);
    }
    return outcome;
  };
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  webView->loadRequest(harness_->pageUrl("scripts"));
  ASSERT_TRUE(harness_->runUntil([&] { return webView->url() == harness_->pageUrl("scripts"); }));
  for (bool fromAnotherThread : {false, true}) {
    SCOPED_TRACE(fromAnotherThread ? "from another thread" : "from the main thread");
    auto outcome = evaluate(*webView, fromAnotherThread);
    ASSERT_TRUE(harness_->runUntil([&] { return outcome->calls > 0; }));
    settle();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->error, std::nullopt);
    EXPECT_TRUE(outcome->onMainThread);
  }

  // The view goes before the script has run.
  auto late = evaluate(*webView, false);
  webView->removeFromSuperview();
  webView.reset();
  ASSERT_TRUE(harness_->runUntil([&] { return late->calls > 0; }));
  settle();
  EXPECT_EQ(late->calls, 1);
  EXPECT_TRUE(late->onMainThread);
}

TEST_P(ORVViewContractTest, TheDelegateDecidesEachTopFrameNavigationAndARefusalKeepsThePage) {
  auto webView = webViewInContainer();
  ASSERT_NE(webView, nullptr);
  EXPECT_EQ(webView->url(), std::nullopt);  // nothing loaded yet
  RecordingDelegate delegate(harness_->mainQueue());
  // The delegate is declared after the web view and so destroyed before it, which is why it is
  // cleared again at the end of the test.
  webView->setNavigationDelegate(&delegate);

  const std::string home = harness_->pageUrl("home");
  const std::string next = harness_->pageUrl("next");
  webView->loadRequest(home);
  ASSERT_TRUE(harness_->runUntil([&] { return webView->url() == home; }));
  // A load that the host requests is put to the delegate as well, not only one that the page
  // starts.
  EXPECT_TRUE(delegate.wasAsked(home));

  harness_->navigateFromPage(*webView, next);
  ASSERT_TRUE(harness_->runUntil([&] { return webView->url() == next; }));
  EXPECT_TRUE(delegate.wasAsked(next));

  // Both names hold "refused", the text RecordingDelegate turns down. One address is requested by
  // the host and the other by the page, since a backend may handle the two on different paths.
  const struct {
    const char* name;
    bool byPage;
  } refusals[] = {{"refused-load", false}, {"refused-by-page", true}};
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const std::string url = harness_->pageUrl(refusal.name);
    if (refusal.byPage) {
      harness_->navigateFromPage(*webView, url);
    } else {
      webView->loadRequest(url);
    }
    // A refusal leaves url() as it was, so the question to the delegate is the only sign to wait
    // for.
    ASSERT_TRUE(harness_->runUntil([&] { return delegate.wasAsked(url); }));
    // The page shown stays, and still answers.
    bool evaluated = false;
    // The answer shows that the page still runs scripts, and the round trip gives a navigation
    // that was wrongly let through time to change url() before it is compared.
    webView->evaluateJavaScript("1", [&](const std::optional<std::string>&) { evaluated = true; });
    ASSERT_TRUE(harness_->runUntil([&] { return evaluated; }));
    EXPECT_EQ(webView->url(), next);
  }
  // Covers every question since the first load, the refused ones included.
  EXPECT_TRUE(delegate.onMainThread);
  for (ORVWebView* asked : delegate.webViews) EXPECT_EQ(asked, webView.get());
  webView->setNavigationDelegate(nullptr);
  webView->removeFromSuperview();
  settle();
}
