// The game's web view taken down and put up again: the web process's end, the
// reload, an unusable web engine, and a lifecycle delegate that calls the
// engine back from inside an event.
#include <gtest/gtest.h>

#include <functional>

#include "logging/ORVLogFormat.h"
#include "tests/support/ORVShownGameTestSupport.h"

namespace {

class ORVShownGameViewTest : public ORVShownGameTestBase {};

// --- The web process

TEST_F(ORVShownGameViewTest, AnEndedWebProcessTakesTheGameDownOnceAndALaterLoadWorks) {
  struct Case {
    ORVWebProcessEnd why;
    std::string line;
  } cases[] = {
      {ORVWebProcessEnd::Crashed, "ERROR load:%d web process ended: crashed"},
      {ORVWebProcessEnd::ExceededMemoryLimit, "ERROR load:%d web process ended: exceeded its memory limit"},
      {ORVWebProcessEnd::EndedByEngine, "ERROR load:%d web process ended: ended by the web engine"},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::weak_ptr<ORVMemoryWebView> webView = showPage();
    ++number;
    ORVWebViewLoadObserver* observer = webView.lock()->loadObserver();
    ASSERT_TRUE(webView.lock()->endWebProcess(c.why));
    EXPECT_EQ(lifeLines(), std::vector<std::string>{orv::format(c.line.c_str(), number)});
    auto events = lifecycle_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "ended " + std::to_string(static_cast<int>(c.why)));
    EXPECT_EQ(events[0].load, load(number));
    EXPECT_EQ(engine().webview(), nullptr);
    EXPECT_EQ(engine().containerView(), nullptr);
    EXPECT_TRUE(container_->subviews().empty());
    EXPECT_EQ(container_->observerCount("bounds"), 0u);
    // Reported once: the web view hears nothing more, and a late report is not heard.
    ASSERT_FALSE(webView.expired());
    EXPECT_FALSE(webView.lock()->endWebProcess(c.why));
    observer->webViewWebProcessDidEnd(*webView.lock(), c.why);
    EXPECT_EQ(lifecycle_->events().size(), 1u);
    mainQueue().drain();
    EXPECT_TRUE(webView.expired());  // let go once it had finished telling
    // The guard no longer speaks for the old page: options evaluate nowhere.
    EXPECT_EQ(engine().setOptionWithOperationId(1, "custom", "{}"), ORVStatusOK);
  }
  // Leave and destroy still answer, and a new load shows its page.
  EXPECT_EQ(engine().leaveGame(), ORVStatusOK);
  EXPECT_EQ(engine().destroy(), ORVStatusOK);
  auto webView = showPage("https://games.example/again");
  EXPECT_EQ(webView->loadedUrls(), std::vector<std::string>{"https://games.example/again"});
  EXPECT_EQ(webView->superview(), container_);
}

TEST_F(ORVShownGameViewTest, WithTheReloadSettingTheSamePageLoadsOnceMoreAndASecondEndTakesItDown) {
  ORVSettings::setReloadsAfterWebProcessEnd(true);
  auto webView = showPage();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR load:1 web process ended: crashed; the page loads again"});
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 0 reloading"});
  EXPECT_EQ(engine().webview(), webView);
  EXPECT_EQ(webView->loadedUrls(), (std::vector<std::string>{kGameUrl, kGameUrl}));
  EXPECT_EQ(webView->superview(), container_);

  // The page still speaks for the game.
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{}})"));
  EXPECT_EQ(delegate_->messages().size(), 1u);

  lifecycle_->clear();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::ExceededMemoryLimit));
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR load:1 web process ended: exceeded its memory limit"});
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 1"});
  EXPECT_EQ(engine().webview(), nullptr);
  EXPECT_EQ(webView->loadedUrls().size(), 2u);

  // A new load may reload once more after its own end.
  lifecycle_->clear();
  auto next = showPage();
  ASSERT_TRUE(next->endWebProcess(ORVWebProcessEnd::Crashed));
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 0 reloading"});
}

TEST_F(ORVShownGameViewTest, ReloadGameLoadsTheLastPageAgainWithOrWithoutItsWebView) {
  EXPECT_EQ(engine().reloadGame(), ORVStatusNotReady);  // nothing shown yet
  auto webView = showPage();

  // With the web view shown: the same view loads the page again, as the same load.
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  EXPECT_EQ(webView->loadedUrls(), (std::vector<std::string>{kGameUrl, kGameUrl}));
  EXPECT_EQ(engine().webview(), webView);
  EXPECT_EQ(texts(newLogLines()), std::vector<std::string>{"INFO reloadGame"});

  // From another thread it waits for the main thread.
  std::thread([&] { EXPECT_EQ(engine().reloadGame(), ORVStatusOK); }).join();
  EXPECT_EQ(webView->loadedUrls().size(), 2u);
  mainQueue().drain();
  EXPECT_EQ(webView->loadedUrls().size(), 3u);

  // After the web process ended: a new web view in the same container, the guard set to the page.
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  ASSERT_EQ(engine().webview(), nullptr);
  lifecycle_->clear();
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  auto again = shown();
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, webView);
  EXPECT_EQ(again->superview(), container_);
  EXPECT_EQ(engine().containerView(), container_);
  EXPECT_EQ(container_->observerCount("bounds"), 1u);
  EXPECT_EQ(again->loadedUrls(), std::vector<std::string>{kGameUrl});
  EXPECT_EQ(again->handlerNames(),
            (std::vector<std::string>{"orvaneJSBridge_onMessage", "orvaneJSBridge_ready",
                                      "orvaneJSBridge_console"}));
  EXPECT_EQ(again->userScripts().size(), 1u);
  ASSERT_TRUE(again->startLoad(kGameAddress));
  ASSERT_EQ(lifecycle_->events().size(), 1u);
  EXPECT_EQ(lifecycle_->events()[0].load, load(1));
  EXPECT_TRUE(again->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{}})"));
  EXPECT_EQ(delegate_->messages().size(), 1u);

  // The host's take-downs forget the page.
  struct Case {
    const char* what;
    std::function<void()> takeDown;
  } cases[] = {
      {"leaveGame", [] { engine().leaveGame(); }},
      {"destroy", [] { engine().destroy(); }},
      {"cleanGame", [] { engine().cleanGame(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    showPage();
    c.takeDown();
    EXPECT_EQ(engine().reloadGame(), ORVStatusNotReady);
    mainQueue().drain();
    EXPECT_EQ(engine().webview(), nullptr);
  }
  // configWebView's own clean-up keeps it: the page loads into the new web view.
  showPage();
  engine().configWebView(container_);
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  EXPECT_EQ(shown()->loadedUrls(), std::vector<std::string>{kGameUrl});
}

TEST_F(ORVShownGameViewTest, ReloadGameWithTheContainerGoneSaysSoAndForgetsThePage) {
  auto container = views().createContainer({0, 0, 10, 10});
  ASSERT_EQ(showGame(container, kGameUrl), ORVStatusOK);
  auto webView = shown();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  container.reset();
  newLogLines();
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  EXPECT_EQ(lifeLines(), std::vector<std::string>{
                             "ERROR load:1 the game page does not load again: its container is gone"});
  EXPECT_EQ(engine().webview(), nullptr);
  EXPECT_EQ(engine().reloadGame(), ORVStatusNotReady);
}

// --- A delegate that calls the engine back

TEST_F(ORVShownGameViewTest, ADelegateMayReloadOrLeaveFromInsideAnEvent) {
  struct Case {
    const char* what;
    std::string event;
    std::function<void()> call;
    std::function<void(const std::shared_ptr<ORVMemoryWebView>&)> trigger;
    bool shownAfter;
  } cases[] = {
      {"reload when the web process ended", "ended 0", [] { EXPECT_EQ(engine().reloadGame(), ORVStatusOK); },
       [](const std::shared_ptr<ORVMemoryWebView>& w) { w->endWebProcess(ORVWebProcessEnd::Crashed); }, true},
      {"leave when the page is ready", "ready", [] { EXPECT_EQ(engine().leaveGame(), ORVStatusOK); },
       [](const std::shared_ptr<ORVMemoryWebView>& w) { w->postMessageJson("orvaneJSBridge_ready", "{}"); },
       false},
      {"reload when the page finished", "finished " + std::string(kGameAddress),
       [] { EXPECT_EQ(engine().reloadGame(), ORVStatusOK); },
       [](const std::shared_ptr<ORVMemoryWebView>& w) { w->finishLoad(kGameAddress); }, true},
      {"leave on a console entry", "console", [] { EXPECT_EQ(engine().leaveGame(), ORVStatusOK); },
       [](const std::shared_ptr<ORVMemoryWebView>& w) {
         w->postMessageJson("orvaneJSBridge_console", consoleBody("log", "bye"));
       },
       false},
      {"leave when the join failed", "joinFailed", [] { EXPECT_EQ(engine().leaveGame(), ORVStatusOK); },
       [this](const std::shared_ptr<ORVMemoryWebView>&) {
         http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
         EXPECT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
         EXPECT_TRUE(http().waitUntilIdle());
         mainQueue().drain();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto webView = showPage();
    int calls = 0;
    lifecycle_->setOnEvent([&](const std::string& what) {
      if (what.rfind(c.event, 0) == 0 && calls++ == 0) c.call();
    });
    c.trigger(webView);
    lifecycle_->setOnEvent(nullptr);
    mainQueue().drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(engine().webview() != nullptr, c.shownAfter);
    if (c.shownAfter) {
      EXPECT_EQ(shown()->loadedUrls().back(), kGameUrl);
    }
  }
}

TEST_F(ORVShownGameViewTest, AnUnusableWebEngineIsToldOnceNeverReloadsAndEachGameShownIsTakenDown) {
  ORVSettings::setReloadsAfterWebProcessEnd(true);
  const std::string line =
      "ERROR load:%d web process ended: the web engine can start no web process any more; no page shows in "
      "this "
      "process again";
  for (int number = 1; number <= 3; ++number) {
    SCOPED_TRACE(number);
    std::weak_ptr<ORVMemoryWebView> webView = showPage();
    ASSERT_TRUE(webView.lock()->endWebProcess(ORVWebProcessEnd::EngineUnusable));
    EXPECT_EQ(lifeLines(), std::vector<std::string>{orv::format(line.c_str(), number)});
    // Told to the host the first time alone; never a reload.
    EXPECT_EQ(lifecycle_->whats(),
              number == 1 ? std::vector<std::string>{"ended 3"} : std::vector<std::string>{});
    EXPECT_EQ(engine().webview(), nullptr);
    EXPECT_TRUE(container_->subviews().empty());
    mainQueue().drain();
    ASSERT_TRUE(webView.expired());
  }
  // A host that sets up anew hears it again, once.
  auto again = std::make_shared<ORVGameContext>();
  again->setAppId("app1");
  again->setUid("u1");
  again->setNaloToken(std::string(orvtest::kCanary));
  again->setDelegate(delegate_);
  again->setLogconfig(context_->logconfig());
  again->setLifecycleDelegate(lifecycle_);
  context_ = again;
  ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  auto webView = showPage();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::EngineUnusable));
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 3"});
  // An ordinary end still reloads.
  lifecycle_->clear();
  auto next = showPage();
  ASSERT_TRUE(next->endWebProcess(ORVWebProcessEnd::Crashed));
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 0 reloading"});
}

}  // namespace
