// The view bases under a make-believe backend that misbehaves as web engines
// may: an evaluation completed twice or from another thread, a native view
// that goes first, a web view that goes while its scripts run, observers
// that stop while others are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ORVContainerViewBase.h"
#include "orvane/ORVWebViewBase.h"
#include "orvane/testing/ORVMemoryViews.h"

namespace {

// A web view whose primitives run on the main thread of `queue`: it keeps
// each evaluation's `done` for the test to call, and records what it is asked.
class StageWebView : public ORVWebViewBase {
 public:
  // The starting size of 30 by 40 matters to the bounds test, which first moves the view without
  // changing that size.
  explicit StageWebView(ORVMainQueue& queue) : ORVWebViewBase(queue, Thread::Main, {1, 2, 30, 40}) {}

  std::vector<ORVScriptCompletion> pending;
  std::vector<std::string> steps;
  // Stands for the life of the native view, apart from that of this object. Clearing it lets a
  // test act as a host that destroyed the native view first.
  bool alive = true;

 protected:
  const char* typeName() const override { return "StageWebView"; }
  std::string nativeDescription() const override { return "stage = 7"; }
  bool nativeViewAlive() const override { return alive; }
  void loadNative(const std::string& url) override { steps.push_back("load " + url); }
  // The completion is stored and not called, so an evaluation stays open until the test ends it or
  // the view goes.
  void evaluateNative(const std::string& script, ORVScriptCompletion done) override {
    steps.push_back("evaluate " + script);
    pending.push_back(std::move(done));
  }
  void placeNative(const ORVRect& frame) override { steps.push_back("place " + frame.description()); }
  // A value names a newly added channel; no value means that the user scripts changed.
  void registryChanged(const std::optional<std::string>& newChannel) override {
    steps.push_back(newChannel ? "channel " + *newChannel : "scripts");
  }
};

// A container of stage web views; it records when a subview is shown and
// taken out, and whether the base still held it then.
class StageContainer : public ORVContainerViewBase {
 public:
  StageContainer() : ORVContainerViewBase({0, 0, 100, 50}) {}
  using ORVContainerViewBase::takeBounds;

  std::vector<std::string> steps;

 protected:
  const char* typeName() const override { return "StageContainer"; }
  bool acceptsSubview(const ORVView& subview) const override {
    return dynamic_cast<const StageWebView*>(&subview) != nullptr;
  }
  void showSubview(const std::shared_ptr<ORVView>&) override { steps.push_back("show"); }
  // The list is read during the removal itself, which is the only moment that tells whether the
  // base forgets the subview before or after this call.
  void removeNativeSubview(const std::shared_ptr<ORVView>& subview) override {
    const auto held = subviews();
    steps.push_back(std::find(held.begin(), held.end(), subview) != held.end() ? "remove while held"
                                                                               : "remove after forgetting");
  }
};

// Held by a shared pointer, so a completion that arrives after the view has gone still has
// somewhere to write.
struct Outcome {
  int calls = 0;
  std::optional<std::string> error;
  bool onMainThread = false;
};

class ORVViewBasesTest : public ::testing::Test {
 protected:
  // The callback holds its own share of the outcome but only a plain pointer to the fixture, so it
  // must run before the test ends.
  std::shared_ptr<Outcome> evaluate(StageWebView& webView) {
    auto outcome = std::make_shared<Outcome>();
    webView.evaluateJavaScript("run()", [this, outcome](const std::optional<std::string>& error) {
      ++outcome->calls;
      outcome->error = error;
      outcome->onMainThread = queue_.isMainThread();
    });
    return outcome;
  }

  ORVMemoryMainQueue queue_;  // the test's thread is its main thread
};

TEST_F(ORVViewBasesTest, AnEvaluationCompletesOnceOnTheMainThreadWhateverEndsItFirst) {
  const std::string gone = "the web view is gone";
  struct Case {
    const char* name;
    // Ends the evaluation of `view` somehow; may drop the view.
    std::function<void(std::shared_ptr<StageWebView>& view)> end;
    std::optional<std::string> error;
  };
  // Each case ends the same open evaluation differently. A view that goes first must itself report
  // the evaluation as failed, and the engine's late completion must then change nothing.
  const Case cases[] = {
      {"the engine completes it twice",
       [](std::shared_ptr<StageWebView>& view) {
         view->pending[0](std::nullopt);
         view->pending[0](std::string("again"));
       },
       std::nullopt},
      {"the engine fails it from another thread",
       [](std::shared_ptr<StageWebView>& view) {
         std::thread([&] { view->pending[0](std::string("SyntaxError")); }).join();
       },
       std::string("SyntaxError")},
      {"the view goes on the main thread, then the engine completes it",
       [](std::shared_ptr<StageWebView>& view) {
         // The copy is needed because the pending list dies with the view on the next line.
         ORVWebView::ORVScriptCompletion late = view->pending[0];
         view.reset();
         late(std::nullopt);
       },
       gone},
      {"the view goes on another thread",
       [](std::shared_ptr<StageWebView>& view) { std::thread([&] { view.reset(); }).join(); }, gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = std::make_shared<StageWebView>(queue_);
    auto outcome = evaluate(*view);
    ASSERT_EQ(view->pending.size(), 1u);
    EXPECT_EQ(outcome->calls, 0);
    c.end(view);
    // An ending on another thread reaches the callback through the queue, so the count is final
    // only after this drain. A count of 1 rules out both a lost and a doubled completion.
    queue_.drain();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(outcome->error, c.error);
    EXPECT_TRUE(outcome->onMainThread);
  }
}

TEST_F(ORVViewBasesTest, PrimitivesWaitForTheMainThreadAndSkipANativeViewThatWent) {
  auto view = std::make_shared<StageWebView>(queue_);
  std::thread([&] {
    view->loadRequest("https://a.example/");
    view->setFrame({0, 0, 5, 6});
  }).join();
  EXPECT_TRUE(view->steps.empty());  // carried to the main thread, in order
  queue_.drain();
  EXPECT_EQ(view->steps, (std::vector<std::string>{"load https://a.example/", "place (0 0; 5 6)"}));

  view->steps.clear();
  view->alive = false;  // the host destroyed the native view
  view->loadRequest("https://b.example/");
  view->setFrame({0, 0, 7, 8});
  // With no native view the evaluation fails at once: the outcome is checked without draining the
  // queue.
  auto outcome = evaluate(*view);
  EXPECT_TRUE(view->steps.empty());
  EXPECT_EQ(outcome->calls, 1);
  EXPECT_EQ(outcome->error, std::optional<std::string>("the web view is gone"));
  EXPECT_EQ(view->frame(), (ORVRect{0, 0, 7, 8}));  // kept all the same
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(view.get()));
  EXPECT_EQ(view->description(),
            std::string("<StageWebView: ") + address + "; stage = 7; frame = (0 0; 7 8)>");
}

TEST_F(ORVViewBasesTest, TheRegistryTakesChannelsAndScriptsOnTheMainThreadWhileTheNativeViewLives) {
  struct Handler : ORVScriptMessageHandler {
    void userContentController(ORVUserContentController&, const ORVScriptMessage& message) override {
      bodies.push_back(message.body ? message.body->jsonText().value_or("?") : "none");
    }
    std::vector<std::string> bodies;
  } first, second;
  auto view = std::make_shared<StageWebView>(queue_);
  ORVUserContentController& registry = view->userContentController();
  bool fromAnotherThread = true;
  std::thread([&] {
    // The result is false only if both calls were refused, as the second is made only when the
    // first returns false.
    fromAnotherThread = registry.addScriptMessageHandler(first, "a") || registry.addUserScript("x();");
  }).join();
  EXPECT_FALSE(fromAnotherThread);
  EXPECT_TRUE(registry.addScriptMessageHandler(first, "a"));
  EXPECT_FALSE(registry.addScriptMessageHandler(second, "a"));  // the first handler stays
  EXPECT_TRUE(registry.addUserScript("x();"));
  // The length of 9 keeps the zero byte and the text behind it. The literal alone would give just
  // "x();", which is accepted.
  EXPECT_FALSE(registry.addUserScript(std::string("x();\0y();", 9)));  // it would run cut short
  view->alive = false;
  EXPECT_FALSE(registry.addScriptMessageHandler(second, "b"));
  EXPECT_FALSE(registry.addUserScript("y();"));
  // One step of each kind is left, so refused calls did not reach the native side.
  EXPECT_EQ(view->steps, (std::vector<std::string>{"channel a", "scripts"}));

  // Opens the base's deliverMessage to the test, which plays the engine posting a message.
  struct Poster : StageWebView {
    using ORVWebViewBase::deliverMessage;
    using StageWebView::StageWebView;
  };
  auto poster = std::make_shared<Poster>(queue_);
  ASSERT_TRUE(poster->userContentController().addScriptMessageHandler(first, "a"));
  EXPECT_TRUE(poster->deliverMessage(ORVScriptMessage{"a", ORVScriptValue::fromJsonText("[1]"), {}}));
  // No handler is registered for channel b, so the message is reported as undelivered.
  EXPECT_FALSE(poster->deliverMessage(ORVScriptMessage{"b", std::nullopt, {}}));
  EXPECT_EQ(first.bodies, (std::vector<std::string>{"[1]"}));
  EXPECT_TRUE(second.bodies.empty());
}

TEST_F(ORVViewBasesTest, AWebViewStandsInOneContainerAndLeavesItNativelyBeforeItIsForgotten) {
  auto a = std::make_shared<StageContainer>();
  auto b = std::make_shared<StageContainer>();
  auto view = std::make_shared<StageWebView>(queue_);
  EXPECT_FALSE(a->addSubview(nullptr));
  EXPECT_FALSE(a->addSubview(std::make_shared<StageContainer>()));  // not a view it shows
  ASSERT_TRUE(a->addSubview(view));
  // Adding the view to b takes it out of a without an explicit removal. As the last check shows,
  // a's removal primitive is not called for this move.
  ASSERT_TRUE(b->addSubview(view));
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(b->subviews(), (std::vector<std::shared_ptr<ORVView>>{view}));
  EXPECT_EQ(view->container(), b);

  view->removeFromSuperview();
  EXPECT_EQ(b->steps, (std::vector<std::string>{"show", "remove while held"}));
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(view->container(), nullptr);
  view->removeFromSuperview();  // without a container: nothing
  EXPECT_EQ(b->steps.size(), 2u);
  EXPECT_EQ(a->steps, (std::vector<std::string>{"show"}));
}

TEST_F(ORVViewBasesTest, BoundsObserversHearEachChangeUnlessTheyStoppedOnTheWay) {
  struct Observer : ORVKeyValueObserver {
    void observeValueForKeyPath(const std::string&, ORVView&, const ORVKeyValueChange& change,
                                void*) override {
      heard.push_back(change.newValue);
      // Runs after the value is recorded, so an observer can change the list of observers in the
      // middle of a round.
      if (onCall) onCall();
    }
    std::vector<ORVRect> heard;
    std::function<void()> onCall;
  } first, second;
  auto container = std::make_shared<StageContainer>();
  container->addObserver(first, "bounds");
  container->addObserver(second, "bounds");
  EXPECT_EQ(container->description().rfind("<StageContainer: ", 0), 0u);

  container->takeBounds({0, 0, 100, 50});  // no change
  // The last argument asks for the value to be told even though it is unchanged, and both
  // observers record it.
  container->takeBounds({0, 0, 100, 50}, nullptr, true);
  // The first stops the second while the change is told.
  first.onCall = [&] { container->removeObserver(second, "bounds"); };
  // The first observer is told and removes the second, which must then be skipped although it was
  // registered when the round began.
  container->takeBounds({0, 0, 60, 40});
  EXPECT_EQ(first.heard, (std::vector<ORVRect>{{0, 0, 100, 50}, {0, 0, 60, 40}}));
  EXPECT_EQ(second.heard, (std::vector<ORVRect>{{0, 0, 100, 50}}));

  // Told from the queue: one that stopped before, or a container gone, tells nobody.
  first.onCall = nullptr;
  container->addObserver(second, "bounds");
  // With a queue the new bounds are in force at once, while the observers hear of them only when
  // it is drained. Who is told is decided then, so the second, removed in between, hears nothing.
  container->takeBounds({0, 0, 20, 10}, &queue_);
  EXPECT_EQ(container->bounds(), (ORVRect{0, 0, 20, 10}));
  EXPECT_EQ(first.heard.size(), 2u);
  container->removeObserver(second, "bounds");
  queue_.drain();
  EXPECT_EQ(first.heard.back(), (ORVRect{0, 0, 20, 10}));
  EXPECT_EQ(second.heard.size(), 1u);
  container->takeBounds({0, 0, 1, 1}, &queue_);
  // The queued notice must not keep the container alive or use it after it has gone. The first
  // observer's count stays at 3.
  container.reset();
  queue_.drain();
  EXPECT_EQ(first.heard.size(), 3u);

  // A web view's observers hear a change of size, not of place.
  auto view = std::make_shared<StageWebView>(queue_);
  view->addObserver(first, "bounds");
  // The size is still 30 by 40, so nobody is told. The next call widens it to 31, and the bounds
  // reported start at 0, 0 whatever the view's place.
  view->setFrame({9, 9, 30, 40});
  view->setFrame({9, 9, 31, 40});
  EXPECT_EQ(first.heard.back(), (ORVRect{0, 0, 31, 40}));
  EXPECT_EQ(first.heard.size(), 4u);
}

}  // namespace
