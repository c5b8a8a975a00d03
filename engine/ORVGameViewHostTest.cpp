// The game view host: putting the web view up in a container on the main
// thread, keeping it at the container's bounds, and taking it down again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/ORVMainThread.h"
#include "tests/support/ORVEngineTestSupport.h"

namespace {

using Kind = ORVMemoryViewEvent::Kind;

// The events of `kinds` (all when empty), as (kind, view, text) for compact expectations.
struct Step {
  Kind kind;
  int view;
  std::string text;
  // Lets EXPECT_EQ compare whole vectors of steps, order included.
  bool operator==(const Step& other) const {
    return kind == other.kind && view == other.view && text == other.text;
  }
};
// Gives readable failure output; the cast is needed because a scoped enum does not stream by
// itself.
std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << "{kind " << static_cast<int>(step.kind) << ", view " << step.view << ", " << step.text << "}";
}

class ORVGameViewHostTest : public ORVEngineTestBase {
 protected:
  std::vector<Step> steps() const {
    std::vector<Step> steps;
    for (const auto& e : platform_->memoryViews().events()) {
      // For AddSubview the step names the child that was added, not the parent, so every step
      // about a web view can be matched by that web view's id.
      steps.push_back({e.kind, e.kind == Kind::AddSubview ? e.subview : e.view, e.text});
    }
    return steps;
  }
  // Null when no web view is shown. The result shares ownership, so a test that keeps it also
  // keeps the web view alive.
  std::shared_ptr<ORVMemoryWebView> shownWebView() {
    return std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  }
};

// The test's own thread plays the main thread: a task posted from it bypasses the queue, while one
// from another thread waits until drain() runs it.
TEST_F(ORVGameViewHostTest, RunOnMainThreadRunsAtOnceThereAndQueuesElsewhere) {
  bool ran = false;
  orv::runOnMainThread([&] { ran = true; });
  EXPECT_TRUE(ran);  // finished before the call returned
  EXPECT_EQ(mainQueue().pendingCount(), 0u);

  std::atomic<bool> ranElsewhere{false};
  std::thread other([&] {
    orv::runOnMainThread([&] { ranElsewhere = true; });
    EXPECT_FALSE(ranElsewhere.load());  // returned before the task ran
  });
  other.join();
  EXPECT_FALSE(ranElsewhere.load());
  // drain() returns how many tasks it ran, here the single one queued by the other thread.
  EXPECT_EQ(mainQueue().drain(), 1u);
  EXPECT_TRUE(ranElsewhere.load());
}

TEST_F(ORVGameViewHostTest, ConfigWebViewPutsTheWebViewUpInOrderOnTheMainThread) {
  auto container = views().createContainer({0, 0, 320, 480});
  auto below = views().createContainer({0, 0, 10, 10});
  container->addSubview(below);
  // Drops the events of building the containers, and the next line the log lines so far, so that
  // the checks below see only what configWebView() causes.
  views().clearEvents();
  newLogLines();

  engine().configWebView(container);
  auto webView = shownWebView();
  ASSERT_NE(webView, nullptr);
  EXPECT_EQ(engine().containerView(), container);
  // The web view joins the container before its message handlers are registered, and the bounds
  // observer comes last. No SetFrame step appears, so the frame checked below does not come from a
  // later bounds change.
  EXPECT_EQ(steps(),
            (std::vector<Step>{{Kind::CreateWebView, webView->id(), ""},
                               {Kind::AddSubview, webView->id(), ""},
                               {Kind::AddScriptMessageHandler, webView->id(), "orvaneJSBridge_onMessage"},
                               {Kind::AddScriptMessageHandler, webView->id(), "orvaneJSBridge_ready"},
                               {Kind::AddScriptMessageHandler, webView->id(), "orvaneJSBridge_console"},
                               {Kind::AddObserver, container->id(), "bounds"}}));
  for (const auto& e : views().events()) EXPECT_TRUE(e.onMainThread);
  EXPECT_EQ(webView->frame(), (ORVRect{0, 0, 320, 480}));
  EXPECT_EQ(container->subviews().back(), webView);  // topmost
  EXPECT_EQ(container->observerCount("bounds"), 1u);
  EXPECT_TRUE(newLogLines().empty());  // nothing is logged
}

// Both calls share one clean-up, so they are run through the same checks by member pointer. With
// nothing shown it must touch no view, and on the main thread it must leave nothing queued.
TEST_F(ORVGameViewHostTest, LeaveAndDestroyWithNothingShownOnlyLog) {
  for (auto call : {&OrvaneGameEngine::leaveGame, &OrvaneGameEngine::destroy}) {
    newLogLines();
    EXPECT_EQ((engine().*call)(), ORVStatusOK);
    auto lines = newLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "INFO");
    EXPECT_TRUE(lines[0].message == "leaveGame" || lines[0].message == "destroy") << lines[0].message;
    // The message equals the name of the function that logged it.
    EXPECT_EQ(lines[0].message, lines[0].func);
  }
  engine().cleanGame();
  EXPECT_TRUE(views().events().empty());
  EXPECT_EQ(mainQueue().pendingCount(), 0u);
  EXPECT_EQ(engine().gameContext(), context_);
}

TEST_F(ORVGameViewHostTest, LeaveAndDestroyTakeTheGameDownAndKeepEverythingElse) {
  for (auto call : {&OrvaneGameEngine::leaveGame, &OrvaneGameEngine::destroy}) {
    auto container = views().createContainer({0, 0, 320, 480});
    auto gameOptions = options();
    ASSERT_EQ(showGame(container, "https://games.example/g1", gameOptions), ORVStatusOK);
    engine().setDevEnv(true);
    // Held weakly, since a strong reference here would keep the web view alive and defeat the
    // expiry check below.
    std::weak_ptr<ORVMemoryWebView> webView = shownWebView();
    ASSERT_FALSE(webView.expired());
    // Read while the web view still exists, because the expected steps need its id after it is
    // gone.
    const int webViewId = webView.lock()->id();
    views().clearEvents();

    EXPECT_EQ((engine().*call)(), ORVStatusOK);
    // The web view leaves its container first, then the bounds observer goes.
    EXPECT_EQ(steps(), (std::vector<Step>{{Kind::RemoveFromSuperview, webViewId, ""},
                                          {Kind::RemoveObserver, container->id(), "bounds"}}));
    EXPECT_EQ(engine().webview(), nullptr);
    EXPECT_EQ(engine().containerView(), nullptr);
    EXPECT_TRUE(container->subviews().empty());
    EXPECT_EQ(container->observerCount("bounds"), 0u);
    EXPECT_TRUE(webView.expired());  // dropped with its handler registration
    // Context, options and the dev setting outlive the game; only the view side is taken down.
    EXPECT_EQ(engine().gameContext(), context_);
    EXPECT_EQ(engine().gameOptions(), gameOptions);
    EXPECT_TRUE(engine().devEnv());
    // Resets the setting so that the second pass, and the load after the loop, start without it.
    engine().setDevEnv(false);
  }
  // A later load needs no new set-up.
  auto container = views().createContainer({0, 0, 1, 1});
  ASSERT_EQ(showGame(container, "https://games.example/again"), ORVStatusOK);
  ASSERT_NE(shownWebView(), nullptr);
  // A single address shows that a fresh web view took the load, not one that had already loaded
  // g1.
  EXPECT_EQ(shownWebView()->loadedUrls(), std::vector<std::string>{"https://games.example/again"});
}

// Replacing within one container must remove the old web view and observer before the new ones
// arrive, or the container would carry two of each.
TEST_F(ORVGameViewHostTest, ASecondGameInTheSameContainerReplacesTheFirstBeforeItIsAdded) {
  auto container = views().createContainer({0, 0, 320, 480});
  engine().configWebView(container);
  auto first = shownWebView();
  views().clearEvents();

  engine().configWebView(container);
  auto second = shownWebView();
  ASSERT_NE(second, first);
  EXPECT_EQ(steps(),
            (std::vector<Step>{{Kind::RemoveFromSuperview, first->id(), ""},
                               {Kind::RemoveObserver, container->id(), "bounds"},
                               {Kind::CreateWebView, second->id(), ""},
                               {Kind::AddSubview, second->id(), ""},
                               {Kind::AddScriptMessageHandler, second->id(), "orvaneJSBridge_onMessage"},
                               {Kind::AddScriptMessageHandler, second->id(), "orvaneJSBridge_ready"},
                               {Kind::AddScriptMessageHandler, second->id(), "orvaneJSBridge_console"},
                               {Kind::AddObserver, container->id(), "bounds"}}));
  EXPECT_EQ(container->subviews(), (std::vector<std::shared_ptr<ORVView>>{second}));

  // One bounds change moves the new web view once, and the old one not at all.
  views().clearEvents();
  container->setBounds({0, 0, 800, 600});
  // A leftover observer registration would notify the engine twice and show up here as a second
  // SetFrame on the new web view.
  EXPECT_EQ(steps(),
            (std::vector<Step>{{Kind::SetBounds, container->id(), ""}, {Kind::SetFrame, second->id(), ""}}));
  EXPECT_EQ(second->frame(), (ORVRect{0, 0, 800, 600}));
  // The old web view, kept alive by first, still has the size it was put up with.
  EXPECT_EQ(first->frame(), (ORVRect{0, 0, 320, 480}));
}

// Moving to another container must undo everything in the first one, although configWebView() is
// given only the new one.
TEST_F(ORVGameViewHostTest, ASecondGameInAnotherContainerLeavesTheFirstEmptyAndUnobserved) {
  auto a = views().createContainer({0, 0, 320, 480});
  auto b = views().createContainer({0, 0, 640, 360});
  engine().configWebView(a);
  engine().configWebView(b);
  EXPECT_TRUE(a->subviews().empty());
  EXPECT_EQ(a->observerCount("bounds"), 0u);
  EXPECT_EQ(b->observerCount("bounds"), 1u);
  EXPECT_EQ(engine().containerView(), b);
  EXPECT_EQ(shownWebView()->frame(), (ORVRect{0, 0, 640, 360}));

  views().clearEvents();
  a->setBounds({0, 0, 1, 1});  // the first container no longer moves anything
  // Only the container's own change is recorded; no SetFrame follows, because its observer is
  // gone.
  EXPECT_EQ(steps(), (std::vector<Step>{{Kind::SetBounds, a->id(), ""}}));
}

// The frame is a plain copy of the bounds, origin too: {5, 6, 700, 400} arrives unchanged instead
// of being moved to 0, 0.
TEST_F(ORVGameViewHostTest, TheWebViewFollowsTheContainersBoundsOriginIncluded) {
  auto container = views().createContainer({0, 0, 320, 480});
  engine().configWebView(container);
  auto webView = shownWebView();
  container->setBounds({5, 6, 700, 400});
  EXPECT_EQ(webView->frame(), (ORVRect{5, 6, 700, 400}));

  // From another thread, the frame is set there, without a hop.
  std::thread other([&] { container->setBounds({0, 0, 100, 50}); });
  other.join();
  EXPECT_EQ(webView->frame(), (ORVRect{0, 0, 100, 50}));
  // The observer runs on the thread that changed the bounds, and the engine sets the frame right
  // there instead of posting to the main queue.
  EXPECT_FALSE(views().events().back().onMainThread);

  // Another key path, or any observed object: only "bounds" moves the web view, to that object's bounds.
  views().clearEvents();
  auto elsewhere = views().createContainer({1, 2, 3, 4});
  engine().observeValueForKeyPath("frame", *elsewhere, {}, nullptr);
  // The key path is compared exactly, so a capital B is enough for it to be ignored.
  engine().observeValueForKeyPath("Bounds", *elsewhere, {}, nullptr);
  EXPECT_TRUE(views().events().empty());
  // The engine takes the bounds of whatever object it is handed, without checking that it is the
  // container shown.
  engine().observeValueForKeyPath("bounds", *elsewhere, {}, nullptr);
  EXPECT_EQ(webView->frame(), (ORVRect{1, 2, 3, 4}));

  engine().leaveGame();
  views().clearEvents();
  engine().observeValueForKeyPath("bounds", *container, {}, nullptr);  // no web view: nothing happens
  EXPECT_TRUE(views().events().empty());
}

// Off the main thread, configWebView() queues take-down and set-up as two separate tasks. They
// must run in that order, or the take-down would remove the web view just put up.
TEST_F(ORVGameViewHostTest, FromAnotherThreadCleanUpIsQueuedAheadOfSetUp) {
  auto a = views().createContainer({0, 0, 320, 480});
  auto b = views().createContainer({0, 0, 640, 360});
  engine().configWebView(a);
  auto first = shownWebView();
  views().clearEvents();

  std::thread other([&] { engine().configWebView(b); });
  other.join();
  EXPECT_TRUE(views().events().empty());  // the call returned before either task ran
  // One task takes the old web view down, the other puts the new one up.
  EXPECT_EQ(mainQueue().pendingCount(), 2u);
  // Until the queue is drained, the engine still reports the first web view.
  EXPECT_EQ(engine().webview(), first);

  mainQueue().drain();
  auto second = shownWebView();
  ASSERT_NE(second, first);
  // The same sequence as a replacement made on the main thread, except that the observer moves
  // from a to b.
  EXPECT_EQ(steps(),
            (std::vector<Step>{{Kind::RemoveFromSuperview, first->id(), ""},
                               {Kind::RemoveObserver, a->id(), "bounds"},
                               {Kind::CreateWebView, second->id(), ""},
                               {Kind::AddSubview, second->id(), ""},
                               {Kind::AddScriptMessageHandler, second->id(), "orvaneJSBridge_onMessage"},
                               {Kind::AddScriptMessageHandler, second->id(), "orvaneJSBridge_ready"},
                               {Kind::AddScriptMessageHandler, second->id(), "orvaneJSBridge_console"},
                               {Kind::AddObserver, b->id(), "bounds"}}));
  // Although another thread made the call, each view change ran on the main thread, where drain()
  // was called.
  for (const auto& e : views().events()) EXPECT_TRUE(e.onMainThread);
}

}  // namespace
