// The in-memory views and main queue, as tests and hosts drive them: the
// drained main queue, bounds observation, the page's channels and the
// failing evaluation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "orvane/testing/ORVMemoryViews.h"
#include "tests/support/ORVMainQueueContract.h"
#include "tests/support/ORVViewContract.h"

namespace {

// One queue for the program, made on its first use by the main thread.
ORVMemoryMainQueue& memoryMainQueue() {
  // The queue takes the thread that constructs it as main, so a first call from another thread
  // would make that one main until setMainThread is called.
  static ORVMemoryMainQueue queue;
  return queue;
}

// The queue runs only while the test drains it.
ORVMainQueueBackend memoryMainQueueBackend() {
  // The return type is spelled out to keep the reference; a deduced one would try to return the
  // queue by value.
  return {"Memory", []() -> ORVMainQueue& { return memoryMainQueue(); },
          [](const std::function<bool()>& done) {
            // A round that ran no task sleeps for 1 ms, so an idle wait gives up after 60000
            // rounds, a minute or more. Rounds that ran something go on at once and use up the
            // count faster.
            for (int i = 0; i < 60000 && !done(); ++i) {
              if (memoryMainQueue().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Asked once more because the drain of the last round may have been the one that
            // fulfilled it.
            return done();
          }};
}

INSTANTIATE_TEST_SUITE_P(Memory, ORVMainQueueContractTest, ::testing::Values(memoryMainQueueBackend()),
                         mainQueueBackendName);

// The test acts as the host and the page of in-memory views.
class MemoryViewHarness : public ORVViewHarness {
 public:
  std::shared_ptr<ORVView> container() override { return container_; }
  // The origin stays at 0, 0; only the size differs between calls.
  void resizeContainer(double width, double height) override { container_->setBounds({0, 0, width, height}); }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override {
    return views_.createWebView(frame);
  }
  // Compares identity, not content. A container of another backend would make the reference cast
  // throw std::bad_cast.
  bool shows(const std::shared_ptr<ORVView>& container, const std::shared_ptr<ORVView>& subview) override {
    for (const auto& view : dynamic_cast<ORVMemoryView&>(*container).subviews()) {
      if (view == subview) return true;
    }
    return false;
  }
  ORVMainQueue& mainQueue() override { return views_.mainQueue(); }
  // Polls like memoryMainQueueBackend, but drains the queue of this harness's own views_.
  // Completions of its web views are queued there, and draining the program-wide queue would leave
  // them waiting.
  bool runUntil(const std::function<bool()>& done) override {
    for (int i = 0; i < 60000 && !done(); ++i) {
      if (views_.mainQueue().drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // Only the text matters: the in-memory web view notes a URL and fetches nothing.
  std::string pageUrl(const std::string& name) override { return "https://game.orvane.test/" + name; }
  void postFromPage(ORVWebView& webView, const std::string& channel, const std::string& json) override {
    // Fails when the JSON doesn't parse or no handler took the message; the channel's name is
    // printed to tell which post it was.
    EXPECT_TRUE(dynamic_cast<ORVMemoryWebView&>(webView).postMessageJson(channel, json)) << channel;
  }
  void navigateFromPage(ORVWebView& webView, const std::string& url) override {
    dynamic_cast<ORVMemoryWebView&>(webView).navigate(url);
  }

 private:
  // Must stay above container_, whose initializer calls it: members are initialized in the order
  // they are declared.
  ORVMemoryViews views_;
  std::shared_ptr<ORVMemoryView> container_ = views_.createContainer({0, 0, 400, 300});
};

ORVViewBackend memoryViewBackend() {
  // Each call makes a new harness, and with it a new event log, new ids and a new main queue, so
  // nothing carries over between contract tests.
  return {"Memory", [] { return std::make_unique<MemoryViewHarness>(); }};
}

INSTANTIATE_TEST_SUITE_P(Memory, ORVViewContractTest, ::testing::Values(memoryViewBackend()),
                         viewBackendName);

struct RecordingObserver : ORVKeyValueObserver {
  void observeValueForKeyPath(const std::string& keyPath, ORVView& object, const ORVKeyValueChange& change,
                              void* context) override {
    // The view is noted by address, so a test can check which one reported as long as it keeps
    // that view alive.
    calls.push_back({keyPath, &object, change, context});
  }
  struct Call {
    std::string keyPath;
    ORVView* object;
    ORVKeyValueChange change;
    void* context;
  };
  std::vector<Call> calls;
};

struct RecordingHandler : ORVScriptMessageHandler {
  void userContentController(ORVUserContentController& controller, const ORVScriptMessage& message) override {
    // Both lists grow by one per message, so the same index in each belongs to the same call.
    controllers.push_back(&controller);
    messages.push_back(message);
  }
  std::vector<ORVUserContentController*> controllers;
  std::vector<ORVScriptMessage> messages;
};

TEST(ORVMemoryMainQueueTest, TasksWaitForTheDrainAndRunInOrderOnTheDrainingThread) {
  ORVMemoryMainQueue queue;
  EXPECT_TRUE(queue.isMainThread());
  std::vector<int> ran;
  std::mutex ranMutex;
  // Starts as true so that the check below passes only if the other thread really wrote its
  // answer.
  bool otherThreadIsMain = true;
  std::thread other([&] {
    otherThreadIsMain = queue.isMainThread();
    // The task takes i by value, because the loop variable is gone by the time a drain runs it.
    for (int i = 0; i < 3; ++i)
      queue.async([&, i] {
        std::lock_guard<std::mutex> lock(ranMutex);
        ran.push_back(i);
      });
  });
  // The join comes before the checks: after it all three tasks are queued and otherThreadIsMain
  // can be read without a lock.
  other.join();
  EXPECT_FALSE(otherThreadIsMain);
  EXPECT_EQ(queue.pendingCount(), 3u);
  EXPECT_TRUE(ran.empty());

  // A task queued by a task runs in the same drain, after those before it.
  queue.async([&] { queue.async([&] { ran.push_back(9); }); });
  // Five tasks: three from the other thread, the outer one here and the one it queues. Only four
  // numbers appear in ran, as the outer task adds none itself.
  EXPECT_EQ(queue.drain(), 5u);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 9}));
  EXPECT_EQ(queue.pendingCount(), 0u);

  // Any thread that drains counts as the main thread while it does.
  bool mainWhileDraining = false;
  // The queue still has the test's thread down as its main thread; the answer is true here because
  // drain marks the thread it runs on.
  queue.async([&] { mainWhileDraining = queue.isMainThread(); });
  std::thread drainer([&] { queue.drain(); });
  drainer.join();
  EXPECT_TRUE(mainWhileDraining);
}

// GoogleTest builds a new fixture for each test, so ids start at 1 and the event log is empty.
class ORVMemoryViewsTest : public ::testing::Test {
 protected:
  ORVMemoryViews views_;
};

TEST_F(ORVMemoryViewsTest, BoundsObserversHearEachChangeOncePerObservation) {
  auto container = views_.createContainer({0, 0, 320, 480});
  RecordingObserver first, second;
  int context = 0;
  container->addObserver(first, "bounds", &context);
  container->addObserver(second, "bounds");
  // A second registration of the same observer is an observation of its own, so one change reaches
  // second twice.
  container->addObserver(second, "bounds");
  // A key path that setBounds doesn't report, so this adds nothing to the calls of first.
  container->addObserver(first, "frame");
  container->setBounds({10, 20, 640, 360});
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].keyPath, "bounds");
  EXPECT_EQ(first.calls[0].object, container.get());
  EXPECT_EQ(first.calls[0].context, &context);
  EXPECT_EQ(first.calls[0].change.oldValue, (ORVRect{0, 0, 320, 480}));
  EXPECT_EQ(first.calls[0].change.newValue, (ORVRect{10, 20, 640, 360}));
  EXPECT_EQ(second.calls.size(), 2u);

  second.calls.clear();
  // One removal ends one observation: second had two on the bounds and keeps one.
  container->removeObserver(second, "bounds");
  container->removeObserver(first, "bounds");
  container->setBounds({0, 0, 1, 1});
  // The list of first was not cleared, so this 1 is the call from the earlier change and shows
  // that the removal held.
  EXPECT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(container->observerCount("bounds"), 1u);
}

TEST_F(ORVMemoryViewsTest, AWebViewStandsInOneContainerAtATimeOnTop) {
  auto a = views_.createContainer({0, 0, 100, 100});
  auto b = views_.createContainer({0, 0, 100, 100});
  auto other = views_.createContainer({0, 0, 1, 1});
  auto webView = views_.createWebView({0, 0, 100, 100});
  ASSERT_TRUE(a->addSubview(other));
  ASSERT_TRUE(a->addSubview(webView));
  EXPECT_EQ(a->subviews().back(), webView);  // topmost
  EXPECT_EQ(webView->superview(), a);

  ASSERT_TRUE(b->addSubview(webView));
  // Adding the web view to b took it out of a, whose two subviews are now just other.
  EXPECT_EQ(a->subviews().size(), 1u);
  EXPECT_EQ(webView->superview(), b);

  webView->removeFromSuperview();
  EXPECT_TRUE(b->subviews().empty());
  EXPECT_EQ(webView->superview(), nullptr);
  webView->removeFromSuperview();  // without a superview, nothing happens
  // Web views take no subviews here, not even a container of the same backend.
  EXPECT_FALSE(webView->addSubview(a));

  // Implements the bare interface and is neither of the in-memory types, which is what
  // acceptsSubview looks for.
  struct ForeignView : ORVView {
    ORVRect bounds() const override { return {}; }
    bool addSubview(std::shared_ptr<ORVView>) override { return false; }
    void addObserver(ORVKeyValueObserver&, const std::string&, void*) override {}
    void removeObserver(ORVKeyValueObserver&, const std::string&) override {}
    std::string description() const override { return "foreign"; }
  };
  EXPECT_FALSE(a->addSubview(std::make_shared<ForeignView>()));
  // The refused view left no trace: other is still the only subview.
  EXPECT_EQ(a->subviews().size(), 1u);
}

TEST_F(ORVMemoryViewsTest, PageMessagesReachOnlyTheHandlerOfTheirChannel) {
  auto webView = views_.createWebView({0, 0, 10, 10});
  RecordingHandler handler, intruder;
  EXPECT_TRUE(webView->userContentController().addScriptMessageHandler(handler, "chan"));
  // The first handler keeps the channel; a second one is turned away rather than replacing it.
  EXPECT_FALSE(webView->userContentController().addScriptMessageHandler(intruder, "chan"));

  EXPECT_TRUE(webView->postMessageJson("chan", R"({"key":"k","jsonObject":{"n":3}})"));
  // Two different refusals: this channel has no handler, while the next post names a good channel
  // but its text doesn't parse.
  EXPECT_FALSE(webView->postMessageJson("other", "{}"));
  EXPECT_FALSE(webView->postMessageJson("chan", "{not json"));
  // A message without a body is valid and gets delivered, unlike one whose JSON is broken.
  EXPECT_TRUE(webView->postMessage("chan", std::nullopt));
  // Of the four posts, the first and the last arrive.
  ASSERT_EQ(handler.messages.size(), 2u);
  EXPECT_TRUE(intruder.messages.empty());
  EXPECT_EQ(handler.messages[0].name, "chan");
  EXPECT_EQ(handler.messages[0].body->jsonText(), R"({"key":"k","jsonObject":{"n":3}})");
  EXPECT_EQ(handler.controllers[0], &webView->userContentController());
  EXPECT_FALSE(handler.messages[1].body.has_value());
}

// Records each report of the load observer as one line.
struct RecordingLoadObserver : ORVWebViewLoadObserver {
  void webViewDidStartLoad(ORVWebView& webView, const std::string& url) override {
    add(webView, "started " + url);
  }
  void webViewDidCommitLoad(ORVWebView& webView, const std::string& url) override {
    add(webView, "committed " + url);
  }
  void webViewDidFinishLoad(ORVWebView& webView, const std::string& url) override {
    add(webView, "finished " + url);
  }
  void webViewDidFailLoad(ORVWebView& webView, const ORVPageLoadFailure& f) override {
    // Joins the URL, domain, code and message with spaces and adds a final word when the tls flag
    // is set, so one string compares the whole failure.
    add(webView, "failed " + f.url + " " + f.domain + " " + std::to_string(f.code) + " " + f.message +
                     (f.tls ? " tls" : ""));
  }
  void webViewWebProcessDidEnd(ORVWebView& webView, ORVWebProcessEnd why) override {
    // Written as the enumerator's number, so the expected lines below depend on the order in
    // ORVWebProcessEnd: ExceededMemoryLimit gives 1 and EndedByEngine gives 2.
    add(webView, "ended " + std::to_string(static_cast<int>(why)));
  }
  void webViewWebProcessResponsiveDidChange(ORVWebView& webView, bool responsive) override {
    add(webView, responsive ? "responsive" : "unresponsive");
  }
  // Adds one entry to each of the three lists, so an index picks out the web view, thread and text
  // of one report.
  void add(ORVWebView& webView, std::string line) {
    webViews.push_back(&webView);
    threads.push_back(std::this_thread::get_id());
    lines.push_back(std::move(line));
  }
  std::vector<ORVWebView*> webViews;
  std::vector<std::thread::id> threads;
  std::vector<std::string> lines;
};

TEST_F(ORVMemoryViewsTest, TheRaiseMethodsReachTheObserverSetNowOnTheCallingThread) {
  auto webView = views_.createWebView({0, 0, 10, 10});
  // Without an observer nothing is delivered, and each raise says so.
  EXPECT_FALSE(webView->startLoad("https://a.example/"));
  EXPECT_FALSE(webView->commitLoad("https://a.example/"));
  EXPECT_FALSE(webView->finishLoad("https://a.example/"));
  EXPECT_FALSE(webView->failLoad({}));
  EXPECT_FALSE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  EXPECT_FALSE(webView->setWebProcessResponsive(false));

  RecordingLoadObserver first, second;
  webView->setLoadObserver(&first);
  EXPECT_EQ(webView->loadObserver(), &first);
  EXPECT_TRUE(webView->startLoad("https://a.example/p"));
  EXPECT_TRUE(webView->commitLoad("https://a.example/p"));
  EXPECT_TRUE(webView->finishLoad("https://a.example/p"));
  EXPECT_TRUE(
      webView->failLoad({"https://b.example/", "WebKitNetworkError", 302, "Load request cancelled", true}));
  EXPECT_TRUE(webView->endWebProcess(ORVWebProcessEnd::ExceededMemoryLimit));
  EXPECT_TRUE(webView->setWebProcessResponsive(false));
  EXPECT_TRUE(webView->setWebProcessResponsive(true));
  // Seven raises give seven lines, in the order raised and without a drain in between.
  EXPECT_EQ(first.lines,
            (std::vector<std::string>{"started https://a.example/p", "committed https://a.example/p",
                                      "finished https://a.example/p",
                                      "failed https://b.example/ WebKitNetworkError 302 Load request "
                                      "cancelled tls",
                                      "ended 1", "unresponsive", "responsive"}));
  for (ORVWebView* reported : first.webViews) EXPECT_EQ(reported, webView.get());

  // From another thread, on that thread; a replaced observer hears no more.
  webView->setLoadObserver(&second);
  std::thread::id other;
  // Joined at once, so other and the lists of second can be read afterwards without a lock.
  std::thread([&] {
    other = std::this_thread::get_id();
    EXPECT_TRUE(webView->endWebProcess(ORVWebProcessEnd::EndedByEngine));
  }).join();
  EXPECT_EQ(first.lines.size(), 7u);
  EXPECT_EQ(second.lines, std::vector<std::string>{"ended 2"});
  EXPECT_EQ(second.threads, std::vector<std::thread::id>{other});

  webView->setLoadObserver(nullptr);
  EXPECT_FALSE(webView->finishLoad("https://a.example/"));
  EXPECT_EQ(second.lines.size(), 1u);
  EXPECT_EQ(views_.events().size(), 1u);  // only the creation: observers and raises are not recorded
}

TEST_F(ORVMemoryViewsTest, UserScriptsAreKeptInOrderWithoutARecord) {
  auto webView = views_.createWebView({0, 0, 10, 10});
  // Drops the creation event, so that an empty log at the end shows that adding scripts records
  // nothing.
  views_.clearEvents();
  EXPECT_TRUE(webView->userContentController().addUserScript("first();"));
  EXPECT_TRUE(webView->userContentController().addUserScript(""));
  EXPECT_TRUE(webView->userContentController().addUserScript("first();"));
  // Neither the empty script nor the repeated one is dropped or merged.
  EXPECT_EQ(webView->userScripts(), (std::vector<std::string>{"first();", "", "first();"}));
  EXPECT_TRUE(views_.events().empty());
  EXPECT_TRUE(webView->evaluatedScripts().empty());  // kept, not run
}

TEST_F(ORVMemoryViewsTest, OnlyTheNextEvaluationFailsAndCompletionsWaitForTheMainQueue) {
  auto webView = views_.createWebView({0, 0, 10, 10});
  std::vector<std::optional<std::string>> outcomes;
  auto record = [&](const std::optional<std::string>& error) { outcomes.push_back(error); };
  // The error is taken when the next evaluateJavaScript is called, not when its completion runs,
  // so it goes to the first script however late the drain comes.
  views_.failNextEvaluation("SyntaxError: Unexpected token");
  webView->evaluateJavaScript("first(", record);
  webView->evaluateJavaScript("second()", record);
  // Both evaluations are already recorded, but their completions sit in the main queue.
  EXPECT_TRUE(outcomes.empty());
  EXPECT_EQ(views_.mainQueue().drain(), 2u);
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0], std::optional<std::string>("SyntaxError: Unexpected token"));
  EXPECT_EQ(outcomes[1], std::nullopt);
  // The failed script is listed too, since a script is noted before the error is looked up.
  EXPECT_EQ(webView->evaluatedScripts(), (std::vector<std::string>{"first(", "second()"}));
}

TEST_F(ORVMemoryViewsTest, EventsRecordEachRequestInOrder) {
  auto container = views_.createContainer({0, 0, 50, 60});
  auto webView = views_.createWebView(container->bounds());
  container->addSubview(webView);
  webView->setFrame({1, 2, 3, 4});
  webView->loadRequest("https://game.example/");
  webView->removeFromSuperview();
  std::vector<ORVMemoryViewEvent> events = views_.events();
  using K = ORVMemoryViewEvent::Kind;
  // Making the container logs nothing, which leaves five: the web view's creation, the adding, the
  // frame, the load and the removal.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, K::CreateWebView);
  EXPECT_EQ(events[0].rect, (ORVRect{0, 0, 50, 60}));
  EXPECT_EQ(events[1].kind, K::AddSubview);
  EXPECT_EQ(events[1].view, container->id());
  EXPECT_EQ(events[1].subview, webView->id());
  EXPECT_EQ(events[2].kind, K::SetFrame);
  EXPECT_EQ(events[3].kind, K::LoadRequest);
  EXPECT_EQ(events[3].text, "https://game.example/");
  EXPECT_EQ(events[4].kind, K::RemoveFromSuperview);
  // Removal is logged from the web view's side: subview holds the container it left, the reverse
  // of AddSubview, where view is the container.
  EXPECT_EQ(events[4].subview, container->id());
  // The log belongs to views_, built on this thread, and the requests above came from the same
  // thread.
  for (const auto& e : events) EXPECT_TRUE(e.onMainThread);

  // The container let go of the web view on removal and the state holds it weakly, so this ends
  // it. The count of those created stays at 1.
  webView.reset();
  EXPECT_TRUE(views_.liveWebViews().empty());
  EXPECT_EQ(views_.createdWebViewCount(), 1u);
}

}  // namespace
