// The game's life as the engine follows it: load numbers, the join's events,
// the page's loads, readiness and console attributed to the load shown, the
// web process's end and the reload, options held for the page, navigation
// away, and a lifecycle delegate that calls the engine back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>

#include "tests/support/ORVEngineTestSupport.h"
#include "engine/ORVShownGame.h"
#include "identity/ORVUUIDHelper.h"
#include "logging/ORVLogFormat.h"

namespace {

// One call of the lifecycle delegate: what it was ("started <url>", ...), the
// load it named and the thread it came on.
struct LifeEvent {
  std::string what;
  ORVGameLoad load;
  // Taken inside the call itself, so tests can tell the calling thread from the transport's
  // completion thread.
  std::thread::id thread;
};

// Records under one mutex, because a failed join is told on the completion thread while the test
// body reads from its own. The getters return copies, so a result a test holds does not change
// when a later call comes in or clear() runs.
class RecordingLifecycle : public ORVGameLifecycleDelegate {
 public:
  void gameJoinSent(const ORVGameLoad& load) override { add("joinSent", load); }
  void gameJoinFailed(const ORVGameLoad& load, const std::string& envelope) override {
    add("joinFailed " + envelope, load);
  }
  void gamePageLoadStarted(const ORVGameLoad& load, const std::string& url) override {
    add("started " + url, load);
  }
  void gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url) override {
    add("committed " + url, load);
  }
  void gamePageLoadFinished(const ORVGameLoad& load, const std::string& url) override {
    add("finished " + url, load);
  }
  void gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& f) override {
    add("failed " + f.url + " " + f.domain + " " + std::to_string(f.code) + " " + f.message +
            (f.tls ? " tls" : ""),
        load);
  }
  void gamePageReady(const ORVGameLoad& load) override { add("ready", load); }
  void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading) override {
    // The reason goes in as the enum's number, and tests spell it out: "ended 0" is Crashed,
    // "ended 1" ExceededMemoryLimit and "ended 3" EngineUnusable. Reordering the enum breaks those
    // texts.
    add("ended " + std::to_string(static_cast<int>(why)) + (reloading ? " reloading" : ""), load);
  }
  void gameWebProcessResponsiveChanged(const ORVGameLoad& load, bool responsive) override {
    add(responsive ? "responsive" : "unresponsive", load);
  }
  void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed) override {
    add(std::string(followed ? "followed " : "refused ") + url, load);
  }
  void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry) override {
    {
      // The lock has its own scope because add() takes the same mutex, which is not recursive;
      // holding it across the call would deadlock. The entry is stored first, so a hook run by
      // add() already finds it.
      std::lock_guard<std::mutex> lock(mutex_);
      entries_.push_back(entry);
    }
    add("console", load);
  }

  bool gamePageDialog(const ORVGameLoad& load, const ORVPageDialog& dialog,
                      const ORVPageDialogReply& reply) override {
    bool take;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dialogs_.push_back(dialog);
      // The reply is kept beyond the call, so a test can answer later, answer twice, or answer
      // after the page has gone.
      replies_.push_back(reply);
      // Read under the lock before add() runs the hook, so the value returned is the one in force
      // when the dialog arrived, even if the hook changes it.
      take = takesDialogs_;
    }
    add("dialog", load);
    return take;
  }
  void setTakesDialogs(bool take) {
    std::lock_guard<std::mutex> lock(mutex_);
    takesDialogs_ = take;
  }
  std::vector<ORVPageDialog> dialogs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dialogs_;
  }
  std::vector<ORVPageDialogReply> replies() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return replies_;
  }

  std::vector<LifeEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<std::string> whats() const {
    std::vector<std::string> out;
    // Takes no lock itself: events() locks and returns a copy, and locking here as well would lock
    // the same mutex twice.
    for (const auto& e : events()) out.push_back(e.what);
    return out;
  }
  std::vector<ORVPageConsoleEntry> entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  // Empties what was recorded but leaves takesDialogs_ and onEvent_ as they are. Tests set
  // takesDialogs_ before showPage(), which calls this, and count on the setting surviving.
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    entries_.clear();
    dialogs_.clear();
    replies_.clear();
  }
  // Runs within each call, after it is recorded (the delegate calling the engine back).
  void setOnEvent(std::function<void(const std::string& what)> onEvent) {
    std::lock_guard<std::mutex> lock(mutex_);
    onEvent_ = std::move(onEvent);
  }

 private:
  // Every delegate method ends up here. The hook is copied under the lock and run after it is
  // released, because a hook may call the engine, which may call this delegate again on the same
  // thread; with the mutex still held that would deadlock. The copy also keeps the function alive
  // if it is replaced while it runs.
  void add(std::string what, const ORVGameLoad& load) {
    std::function<void(const std::string&)> onEvent;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The text is copied into the event, not moved, because the hook below still needs it.
      events_.push_back({what, load, std::this_thread::get_id()});
      onEvent = onEvent_;
    }
    if (onEvent) onEvent(what);
  }
  // Mutable so that the const getters can lock it. It guards every field below.
  mutable std::mutex mutex_;
  std::vector<LifeEvent> events_;
  std::vector<ORVPageConsoleEntry> entries_;
  std::vector<ORVPageDialog> dialogs_;
  std::vector<ORVPageDialogReply> replies_;
  // By default a dialog is reported but not taken, so the engine gives the page the default
  // answer.
  bool takesDialogs_ = false;
  std::function<void(const std::string&)> onEvent_;
};

// Carries a query and a fragment on purpose: loadedUrls() shows the whole address, while the
// delegate and the page's log lines get it cut to kGameAddress.
constexpr const char kGameUrl[] = "https://games.example/g1/index.html?roomId=r1#start";
constexpr const char kGameAddress[] = "https://games.example/g1/index.html";

// Puts a recording lifecycle delegate and one container under each test. The helpers share the
// base's context and log, and newLogLines() hands out each line once, so the order in which
// helpers read the log matters.
class ORVGameLifecycleTest : public ORVEngineTestBase {
 protected:
  void SetUp() override {
    ORVEngineTestBase::SetUp();
    lifecycle_ = std::make_shared<RecordingLifecycle>();
    // The context takes this delegate as a weak pointer, so lifecycle_ is what keeps the recorder
    // alive for the length of the test.
    context_->setLifecycleDelegate(lifecycle_);
    container_ = views().createContainer({0, 0, 320, 480});
  }
  void TearDown() override {
    // The rate test installs a clock that reads a local variable of its own body. Taking it out
    // here, before the base winds down, also covers a test that an ASSERT ended early; left in,
    // the clock would read a variable that no longer exists.
    orv::setPageConsoleClock({});
    ORVEngineTestBase::TearDown();
  }

  // Null when no web view is shown, which several tests check for after a take-down.
  std::shared_ptr<ORVMemoryWebView> shown() {
    return std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  }
  // Shows the game page kGameUrl in container_ and forgets what was told and logged so far.
  std::shared_ptr<ORVMemoryWebView> showPage(const std::string& url = kGameUrl) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns one.
    // A failed show therefore goes on and may hand the caller a null pointer.
    EXPECT_EQ(showGame(container_, url), ORVStatusOK);
    auto webView = shown();
    EXPECT_NE(webView, nullptr);
    // Drops the "joinSent" of the load just made, so a test's first recorded event is one it
    // raised itself. The log position moves on for the same reason on the next line.
    lifecycle_->clear();
    newLogLines();
    return webView;
  }
  // Logs at DEBUG from now on, for the page console's lines.
  void logDebug() {
    // The page's console.* lines are written at DEBUG, so without this the tests would find none
    // of them. The engine is set up again after the change, and tests call this before showPage().
    context_->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
    ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
    newLogLines();
  }
  // The lines logged since the last call whose text starts with one of the lifecycle's prefixes.
  std::vector<std::string> lifeLines() {
    // Anchored at the level, so only lines that begin with one of these texts count. "INFO
    // reloadGame" and "ERROR guarded not evaluated: ..." do not match; tests that want those read
    // texts(newLogLines()) instead.
    static const std::regex life(
        "^(INFO|WARN|ERROR|DEBUG) (load:|option |message refused|the game view does not)");
    std::vector<std::string> out;
    // Reading uses the lines up: those the pattern leaves out are gone for the next call too.
    for (const std::string& text : texts(newLogLines())) {
      if (std::regex_search(text, life)) out.push_back(text);
    }
    return out;
  }
  // The load a test expects. The room is fixed to "r1", so a test that loads with another room
  // cannot use this.
  static ORVGameLoad load(uint64_t number, const std::string& gameId = "g1") {
    return {number, gameId, "r1"};
  }
  // A console entry's body as the console script posts it.
  static std::string consoleBody(const std::string& level, const std::string& message) {
    // Built through the JSON library so that quotes, line breaks and control characters in the
    // message are escaped properly. The empty source and the zeros stand for an entry without a
    // place.
    return nlohmann::json{{"kind", "console"}, {"level", level}, {"message", message},
                          {"source", ""},      {"line", 0},      {"column", 0}}
        .dump();
  }

  std::shared_ptr<RecordingLifecycle> lifecycle_;
  std::shared_ptr<ORVMemoryView> container_;
};

// --- Loads and the join

TEST_F(ORVGameLifecycleTest, EachLoadPastTheArgumentCheckTakesTheNextNumberAndTheSentOnesAreLogged) {
  // Null options are turned away before a number is taken. The load without a room gets past that
  // check and uses up number 1 although nothing is sent, so the two real loads below are 2 and 3.
  EXPECT_EQ(engine().loadGameWithOptions(nullptr, container_), ORVStatusMissingArgument);  // no number
  auto noRoom = options();
  noRoom->setRoomId(std::nullopt);
  EXPECT_EQ(engine().loadGameWithOptions(noRoom, container_), ORVStatusNotReady);  // number 1, nothing sent
  EXPECT_TRUE(lifecycle_->events().empty());
  EXPECT_TRUE(lifeLines().empty());

  // The join is told on the calling thread before it reaches the transport.
  size_t requestsWhenSent = 99;
  // The hook runs inside gameJoinSent and overwrites the count each time. After both loads it
  // holds what the second call saw: 1, the first load's request alone. Had the second request gone
  // out before the call, it would be 2. The starting 99 shows up if the hook did not run at all.
  lifecycle_->setOnEvent([&](const std::string& what) {
    if (what == "joinSent") requestsWhenSent = http().requests().size();
  });
  // With the answers held, no join can complete, so the events stay at exactly the two "joinSent"
  // checked below.
  http().setHoldAnswers(true);
  ASSERT_EQ(engine().loadGameWithOptions(options("g1"), container_), ORVStatusOK);
  auto absentRoom = options("g7");
  ASSERT_EQ(engine().loadGameWithOptions(absentRoom, container_), ORVStatusOK);
  EXPECT_EQ(requestsWhenSent, 1u);  // before the second one went out
  auto events = lifecycle_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].what, "joinSent");
  EXPECT_EQ(events[0].load, load(2, "g1"));
  EXPECT_EQ(events[1].load, load(3, "g7"));
  for (const auto& e : events) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_EQ(lifeLines(),
            (std::vector<std::string>{"INFO load:2 gameId:g1 roomId:r1", "INFO load:3 gameId:g7 roomId:r1"}));
  http().setHoldAnswers(false);
  // Both joins finish here, while the locals the hook refers to still exist.
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  // The hook holds a reference to a local variable and lifecycle_ outlives this body, so it is
  // taken out before the variable goes.
  lifecycle_->setOnEvent(nullptr);
}

TEST_F(ORVGameLifecycleTest, AFailedJoinIsToldAfterGameStateWithItsEnvelopeOnTheCompletionThread) {
  struct Case {
    const char* what;
    ORVHttpResponse answer;
  } cases[] = {
      {"no response", ORVMemoryHttpClient::noResponse()},
      {"no joinUrl", ORVMemoryHttpClient::answer(200, R"({"code":0,"msg":"ok","data":{}})")},
      {"a page over plain http", joinAnswer("http://games.example/g1")},
      {"a service error", ORVMemoryHttpClient::answer(200, R"({"code":1001,"msg":"no such room"})")},
  };
  // The engine lives on through all cases, so each load gets the next number: the first case is
  // load 1 and the fourth load 4.
  uint64_t number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lifecycle_->clear();
    size_t messagesWhenFailed = 0;
    // Notes how many messages the event delegate already had when the failure was told. That makes
    // the order between two separate delegates checkable: before + 1 means GAME_STATE had arrived
    // first.
    lifecycle_->setOnEvent([&](const std::string& what) {
      if (what.rfind("joinFailed", 0) == 0) messagesWhenFailed = delegate_->messages().size();
    });
    size_t before = delegate_->messages().size();
    http().enqueueAnswer(c.answer);
    ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
    ++number;
    // The failure is handled on another thread; nothing may be read until that work is done.
    ASSERT_TRUE(http().waitUntilIdle());
    auto messages = delegate_->messages();
    ASSERT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back().key, "GAME_STATE");
    auto events = lifecycle_->events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, "joinSent");
    // The lifecycle delegate gets the very text of the GAME_STATE message, so the two cannot tell
    // the host different things about one failure.
    EXPECT_EQ(events[1].what, "joinFailed " + messages.back().message);
    EXPECT_EQ(events[1].load, load(number));
    // Both delegates are called on one and the same thread, and the next check shows that it is
    // not the caller's.
    EXPECT_EQ(events[1].thread, messages.back().thread);  // the completion thread
    EXPECT_NE(events[1].thread, std::this_thread::get_id());
    EXPECT_EQ(messagesWhenFailed, before + 1);  // GAME_STATE came first
  }
  lifecycle_->setOnEvent(nullptr);
}

TEST_F(ORVGameLifecycleTest, AHostWithoutALifecycleDelegateSeesTheSameMessagesStatusesAndLines) {
  // One failed join and one shown page with its events, with and without the
  // lifecycle delegate: the event delegate's calls and every line agree but
  // for the load's number.
  auto run = [&]() {
    std::vector<std::string> seen;
    http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
    seen.push_back(std::to_string(engine().loadGameWithOptions(options(), container_)));
    EXPECT_TRUE(http().waitUntilIdle());
    seen.push_back(std::to_string(showGame(container_, kGameUrl)));
    auto webView = shown();
    EXPECT_NE(webView, nullptr);
    // The lambda returns a value, so ASSERT cannot be used; this return keeps a failed show from
    // dereferencing null.
    if (!webView) return seen;
    webView->startLoad(kGameAddress);
    webView->finishLoad(kGameAddress);
    webView->postMessageJson("orvaneJSBridge_ready", "{}");
    webView->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{"n":1}})");
    seen.push_back(std::to_string(engine().setOptionWithOperationId(1, "custom", R"({"a":1})")));
    mainQueue().drain();
    for (const auto& m : delegate_->messages()) seen.push_back("onMessage " + m.key + " " + m.message);
    // The engine is not started afresh between the runs, so their loads have different numbers.
    // Both become "load:N" before the comparison.
    static const std::regex number("load:[0-9]+");
    // Hex values and "id = " numbers become "*", so values that vary from run to run do not make
    // the two lists differ.
    static const std::regex random("0x[0-9a-fA-F]+|id = [0-9]+");
    for (const std::string& text : texts(newLogLines())) {
      seen.push_back(std::regex_replace(std::regex_replace(text, number, "load:N"), random, "*"));
    }
    return seen;
  };
  // An empty weak pointer stands for a host that set no lifecycle delegate.
  context_->setLifecycleDelegate(std::weak_ptr<ORVGameLifecycleDelegate>());
  ORVUUIDHelper::uuidForDevice();  // the keychain's once-a-process line, before either run
  newLogLines();
  std::vector<std::string> without = run();
  // Brings the second run to the same start as the first: game left, queued answers gone, and a
  // new recording delegate, because run() lists all the messages the recorder holds and the first
  // run's would be counted twice.
  engine().leaveGame();
  http().clearAnswers();
  delegate_ = std::make_shared<ORVRecordingDelegate>();
  context_->setDelegate(delegate_);
  context_->setLifecycleDelegate(lifecycle_);
  // Skips the lines written by leaving the game, which belong to neither run.
  newLogLines();
  std::vector<std::string> with = run();
  EXPECT_EQ(with, without);
  // Shows that the second run really had a listener; without it the comparison could pass with the
  // delegate not connected.
  EXPECT_FALSE(lifecycle_->events().empty());
}

// --- The page's events

TEST_F(ORVGameLifecycleTest, PageEventsCarryTheLoadShownAndAReplacedWebViewIsNotHeard) {
  auto a = views().createContainer({0, 0, 320, 480});
  auto b = views().createContainer({0, 0, 640, 360});
  // Answers are tied to the path and not queued, because two joins are open at once and are
  // released in reverse order. Each still gets its own page.
  http().setAnswerForPath("/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join",
                          joinAnswer("https://games.example/g1?x=1"));
  http().setAnswerForPath("/cn/v1.0/projects/app1/game-service/games/g2/rooms/r1/users/u1/join",
                          joinAnswer("https://games.example/g2?x=2"));
  http().setHoldAnswers(true);
  ASSERT_EQ(engine().loadGameWithOptions(options("g1"), a), ORVStatusOK);
  ASSERT_EQ(engine().loadGameWithOptions(options("g2"), b), ORVStatusOK);
  // The second load's answer comes first and is shown; then the first one's replaces it.
  ASSERT_TRUE(http().releaseHeld(1));
  // Load 1's request is still held here, so the test watches for the work that load 2's completion
  // posts to the main queue. The loop gives up after 20,000 waits of a millisecond, about 20
  // seconds.
  for (int i = 0; i < 20000 && mainQueue().pendingCount() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a guard that only ends a hang
  }
  mainQueue().drain();
  auto replaced = shown();
  ASSERT_NE(replaced, nullptr);
  // Taken while this view is still shown. After the replacement the view's own observer reads
  // null, so the late reports below have to be sent through this pointer.
  ORVWebViewLoadObserver* observer = replaced->loadObserver();
  ASSERT_NE(observer, nullptr);
  ASSERT_TRUE(http().releaseHeld(0));
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  auto webView = shown();
  ASSERT_NE(webView, replaced);
  // Load 1 was started first but answered last, and its page is the one shown: the later answer
  // wins, not the higher number. The events below therefore carry load 1.
  EXPECT_EQ(webView->loadedUrls(), std::vector<std::string>{"https://games.example/g1?x=1"});
  lifecycle_->clear();
  newLogLines();

  struct Case {
    const char* what;
    // Raises one event on the web view and returns whether it could be raised, so a case cannot
    // pass because nothing happened.
    std::function<bool(ORVMemoryWebView&)> raise;
    std::string told;
    std::string line;
  } cases[] = {
      {"started", [](ORVMemoryWebView& w) { return w.startLoad("https://games.example/g1?x=1#top"); },
       "started https://games.example/g1", "INFO load:1 page load started: https://games.example/g1"},
      {"committed", [](ORVMemoryWebView& w) { return w.commitLoad("https://games.example/g1"); },
       "committed https://games.example/g1", "INFO load:1 page load committed: https://games.example/g1"},
      {"finished", [](ORVMemoryWebView& w) { return w.finishLoad("https://games.example/g1"); },
       "finished https://games.example/g1", "INFO load:1 page load finished: https://games.example/g1"},
      {"failed",
       [](ORVMemoryWebView& w) {
         // The fields are url, domain, code, message and whether it was a TLS failure. The address
         // goes in with "?x=1" and comes out without it, both in the told text and in the line.
         return w.failLoad(
             {"https://games.example/g1?x=1", "WebKitNetworkError", 7, "Could not connect", false});
       },
       "failed https://games.example/g1 WebKitNetworkError 7 Could not connect",
       "ERROR load:1 page load failed: https://games.example/g1 (WebKitNetworkError 7: Could not connect)"},
      {"failed on TLS",
       [](ORVMemoryWebView& w) {
         // Same shape with the last field true, which adds " tls" to the told text and ", a TLS
         // failure" to the line.
         return w.failLoad(
             {"https://games.example/g1", "WebKitNetworkError", 1, "Unacceptable TLS certificate", true});
       },
       "failed https://games.example/g1 WebKitNetworkError 1 Unacceptable TLS certificate tls",
       "ERROR load:1 page load failed: https://games.example/g1 (WebKitNetworkError 1: Unacceptable TLS "
       "certificate), a TLS failure"},
      {"not responding", [](ORVMemoryWebView& w) { return w.setWebProcessResponsive(false); }, "unresponsive",
       "WARN load:1 web process is not responding"},
      {"responds again", [](ORVMemoryWebView& w) { return w.setWebProcessResponsive(true); }, "responsive",
       "INFO load:1 web process responds again"},
  };
  // One raise must give exactly one event and one line, on the thread that raised it. lifeLines()
  // uses up the lines, so each round starts with a clean log.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lifecycle_->clear();
    ASSERT_TRUE(c.raise(*webView));
    auto events = lifecycle_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, c.told);
    EXPECT_EQ(events[0].load, load(1, "g1"));
    EXPECT_EQ(events[0].thread, std::this_thread::get_id());
    EXPECT_EQ(lifeLines(), std::vector<std::string>{c.line});
  }

  // The replaced web view: its observer was cleared, and a late report is not heard.
  lifecycle_->clear();
  EXPECT_EQ(replaced->loadObserver(), nullptr);
  // These calls go straight to the observer and name the replaced view as their source, so the
  // engine has to tell by that argument that the report is not about the page shown.
  observer->webViewDidStartLoad(*replaced, "https://games.example/g2");
  observer->webViewDidFinishLoad(*replaced, "https://games.example/g2");
  observer->webViewDidFailLoad(*replaced, {"https://games.example/g2", "d", 1, "m", false});
  observer->webViewWebProcessResponsiveDidChange(*replaced, false);
  observer->webViewWebProcessDidEnd(*replaced, ORVWebProcessEnd::Crashed);
  // The post returns true although nothing is told, so its result says nothing about whether the
  // engine acted on it. The empty events and lines below do.
  EXPECT_TRUE(replaced->postMessageJson("orvaneJSBridge_ready", "{}"));
  EXPECT_TRUE(replaced->postMessageJson("orvaneJSBridge_console", consoleBody("error", "late")));
  EXPECT_TRUE(lifecycle_->events().empty());
  EXPECT_TRUE(lifeLines().empty());
  EXPECT_EQ(engine().webview(), webView);  // the late end took nothing down
}

TEST_F(ORVGameLifecycleTest, TheBridgeSaysReadyOnceFromTheTopFrameOfTheGamePage) {
  auto webView = showPage();
  struct Refused {
    const char* what;
    // The first field says whether the frame is the top one, the second gives its origin. Each
    // case breaks one condition alone: a frame inside with the game's own origin, and a top frame
    // with a foreign one.
    ORVFrameInfo frame;
    std::string line;
  } refused[] = {
      {"a frame inside",
       {false, "https://games.example"},
       "ERROR message refused: it came from a frame inside the game page (https://games.example), not from "
       "its "
       "top frame"},
      {"another origin",
       {true, "https://ads.example"},
       "ERROR message refused: it came from https://ads.example, it is not the game page's origin "
       "https://games.example"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    // Both channels go through the same check and write the same line. The bodies are well formed,
    // so the refusal can only come from the frame.
    for (const char* channel : {"orvaneJSBridge_ready", "orvaneJSBridge_console"}) {
      const std::string body =
          std::string(channel) == "orvaneJSBridge_ready" ? "{}" : consoleBody("log", "x");
      EXPECT_TRUE(webView->postMessageJson(channel, body, r.frame));
      EXPECT_EQ(lifeLines(), std::vector<std::string>{r.line});
    }
  }
  // Neither refused post counted as the page's "ready"; otherwise the first genuine one below
  // would be taken for a repeat.
  EXPECT_TRUE(lifecycle_->events().empty());

  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_ready", "{}"));
  // The second post is accepted by the web view but neither told nor logged, as the single event
  // and single line below show.
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_ready", "{}"));  // said once per page
  auto events = lifecycle_->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].what, "ready");
  EXPECT_EQ(events[0].load, load(1));
  EXPECT_EQ(lifeLines(), std::vector<std::string>{"INFO load:1 page ready"});
  EXPECT_TRUE(delegate_->messages().empty());  // neither channel is the host's message

  // A new document says it again.
  webView->startLoad(kGameAddress);
  // The started load is what clears the "already said" mark, so this is told again although the
  // web view and the load number are the same.
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_ready", "{}"));
  EXPECT_EQ(lifecycle_->whats(),
            (std::vector<std::string>{"ready", "started " + std::string(kGameAddress), "ready"}));
}

TEST_F(ORVGameLifecycleTest, ConsoleEntriesReachTheDelegateAndTheLogAndMalformedOnesAreRefused) {
  // Has to come before the page is shown: the engine is set up again here, and the console.* lines
  // are expected at DEBUG.
  logDebug();
  auto webView = showPage();
  using Kind = ORVPageConsoleEntry::Kind;
  struct Case {
    const char* what;
    // Kept as JSON and not as an entry, so a case can leave fields out or give them the wrong
    // type, such as a number for the source.
    nlohmann::json body;
    Kind kind;
    std::string level, message, source;
    int64_t line, column;
    // Console calls are logged at DEBUG whatever their own level, so console.error is DEBUG too;
    // only an uncaught error is written at ERROR, with its place as (source:line:column). A source
    // that is no string becomes empty, and a line of -3 or a column of 1.5e300 becomes 0, giving
    // "(:0:0)".
    std::string logged;
  } cases[] = {
      {"log", nlohmann::json::parse(consoleBody("log", "hello 1 {\"a\":2}")), Kind::Console, "log",
       "hello 1 {\"a\":2}", "", 0, 0, "DEBUG load:1 page console.log: hello 1 {\"a\":2}"},
      {"info", nlohmann::json::parse(consoleBody("info", "i")), Kind::Console, "info", "i", "", 0, 0,
       "DEBUG load:1 page console.info: i"},
      {"warn", nlohmann::json::parse(consoleBody("warn", "w")), Kind::Console, "warn", "w", "", 0, 0,
       "DEBUG load:1 page console.warn: w"},
      {"error", nlohmann::json::parse(consoleBody("error", "e")), Kind::Console, "error", "e", "", 0, 0,
       "DEBUG load:1 page console.error: e"},
      {"debug", nlohmann::json::parse(consoleBody("debug", "d")), Kind::Console, "debug", "d", "", 0, 0,
       "DEBUG load:1 page console.debug: d"},
      {"controls are escaped by the logger", nlohmann::json::parse(consoleBody("log", "two\nlines\x01")),
       Kind::Console, "log", "two\nlines\x01", "", 0, 0, "DEBUG load:1 page console.log: two\\nlines\\u0001"},
      {"an uncaught error",
       {{"kind", "error"},
        {"level", "error"},
        {"message", "TypeError: x is undefined"},
        {"source", "https://games.example/g1/main.js?v=3#l"},
        {"line", 12},
        {"column", 7}},
       Kind::UncaughtError,
       "error",
       "TypeError: x is undefined",
       "https://games.example/g1/main.js",
       12,
       7,
       "ERROR load:1 page error: TypeError: x is undefined (https://games.example/g1/main.js:12:7)"},
      {"an error without a place",
       {{"kind", "error"}, {"level", "error"}, {"message", "Unhandled rejection: no"}},
       Kind::UncaughtError,
       "error",
       "Unhandled rejection: no",
       "",
       0,
       0,
       "ERROR load:1 page error: Unhandled rejection: no (:0:0)"},
      {"a place that is no position",
       {{"kind", "error"},
        {"level", "error"},
        {"message", "m"},
        {"source", 5},
        {"line", -3},
        {"column", 1.5e300}},
       Kind::UncaughtError,
       "error",
       "m",
       "",
       0,
       0,
       "ERROR load:1 page error: m (:0:0)"},
  };
  // Grows by one with each case, so its size says how many entries the recorder should have held
  // before the current post.
  std::vector<ORVPageConsoleEntry> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(webView->postMessageJson("orvaneJSBridge_console", c.body.dump()));
    EXPECT_EQ(lifeLines(), std::vector<std::string>{c.logged});
    auto entries = lifecycle_->entries();
    ASSERT_EQ(entries.size(), expected.size() + 1);
    const ORVPageConsoleEntry& e = entries.back();
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.level, c.level);
    EXPECT_EQ(e.message, c.message);
    // The source loses its query and fragment like the other addresses: "main.js?v=3#l" is told as
    // "main.js".
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
    // Relies on the rate in force letting all nine cases through. A default low enough to drop one
    // would show up here as a missing entry or a count above 0.
    EXPECT_EQ(e.droppedBefore, 0u);
    expected.push_back(e);
  }
  for (const auto& e : lifecycle_->events()) EXPECT_EQ(e.load, load(1));

  struct Malformed {
    const char* what;
    std::string body;
    // The reason as it ends the line; the part before it is the same for every malformed body.
    std::string why;
  } malformed[] = {
      {"not an object", R"(["log","x"])", "its body is not an object"},
      {"no kind", R"({"level":"log","message":"x"})", "its kind is not \"console\" or \"error\""},
      {"another kind", R"({"kind":"trace","level":"log","message":"x"})",
       "its kind is not \"console\" or \"error\""},
      {"another level", R"({"kind":"console","level":"trace","message":"x"})",
       "its level is not one of log, info, warn, error, debug"},
      {"a message that is no string", R"({"kind":"console","level":"log","message":{"a":1}})",
       "its message is not a string"},
  };
  for (const auto& m : malformed) {
    SCOPED_TRACE(m.what);
    ASSERT_TRUE(webView->postMessageJson("orvaneJSBridge_console", m.body));
    EXPECT_EQ(lifeLines(), std::vector<std::string>{"ERROR load:1 page console entry refused: " + m.why});
  }
  // A post without any body is treated like one whose body is not an object: one line, no entry.
  EXPECT_TRUE(webView->postMessage("orvaneJSBridge_console", std::nullopt));
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR load:1 page console entry refused: its body is not an object"});
  // Still the number from before the malformed posts, so none of them reached the delegate in
  // part.
  EXPECT_EQ(lifecycle_->entries().size(), expected.size());
  EXPECT_TRUE(delegate_->messages().empty());
}

TEST_F(ORVGameLifecycleTest, ConsoleEntriesBeyondTheRateAreCountedAndToldWithTheNextOneThatPasses) {
  logDebug();
  std::atomic<int64_t> millis{0};
  // The engine now reads the time from millis, so the test moves through the windows without
  // waiting. The variable has to outlive every use of the clock; TearDown puts the clock back.
  orv::setPageConsoleClock(
      [&] { return ORVSteadyClock::time_point(std::chrono::milliseconds(millis.load())); });
  ASSERT_TRUE(ORVSettings::setPageConsoleRate(3));
  auto webView = showPage();
  auto post = [&](const std::string& message) {
    EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_console", consoleBody("log", message)));
  };
  millis = 1000;
  // The window opens with "a" at 1000 and lets three through, so "d" and "e" are dropped without a
  // line.
  for (const char* m : {"a", "b", "c", "d", "e"}) post(m);  // d and e go beyond the window's three
  millis = 1999;
  // 1999 is 999 ms after the window's start and still belongs to it, so "f" becomes the third
  // entry dropped.
  post("f");  // the same window
  EXPECT_EQ(lifeLines(),
            (std::vector<std::string>{"DEBUG load:1 page console.log: a", "DEBUG load:1 page console.log: b",
                                      "DEBUG load:1 page console.log: c"}));
  millis = 2000;  // a new window
  // 2000 is a full second after 1000, so "g" opens a new window. It brings the count of "d", "e"
  // and "f": first the WARN line with 3, then its own line, and droppedBefore is 3. "h" follows
  // with 0 because the count was handed over.
  post("g");
  post("h");
  EXPECT_EQ(lifeLines(), (std::vector<std::string>{
                             "WARN load:1 page console: 3 entries dropped beyond 3 a second",
                             "DEBUG load:1 page console.log: g", "DEBUG load:1 page console.log: h"}));
  auto entries = lifecycle_->entries();
  ASSERT_EQ(entries.size(), 5u);
  std::vector<std::pair<std::string, uint64_t>> got;
  for (const auto& e : entries) got.emplace_back(e.message, e.droppedBefore);
  EXPECT_EQ(
      got, (std::vector<std::pair<std::string, uint64_t>>{{"a", 0}, {"b", 0}, {"c", 0}, {"g", 3}, {"h", 0}}));

  // Posts that are refused (from another frame, or malformed) count against
  // the same rate: a flood of them writes no more lines than a flood of entries.
  millis = 5000;
  // Ten refused posts, by turns from a frame and malformed. The window's three places go to frame,
  // malformed, frame, and each of those writes its refusal; the other seven are dropped silently.
  // The empty origin is worded as "origin unknown".
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_console", consoleBody("log", "x"), {false, ""}));
    EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_console", "{}"));
  }
  // A proper entry gets no preference: refused posts have used up the window, so it is dropped as
  // the eighth.
  post("i");  // beyond the window's three as well
  const std::string fromAFrame =
      "ERROR message refused: it came from a frame inside the game page (origin unknown), not from its top "
      "frame";
  EXPECT_EQ(
      lifeLines(),
      (std::vector<std::string>{
          fromAFrame, "ERROR load:1 page console entry refused: its kind is not \"console\" or \"error\"",
          fromAFrame}))
      << "only the window's first three are said";
  millis = 6000;
  // 6000 opens the next window and "j" reports the eight: seven refused posts and "i". The count
  // covers posts that would not have become entries anyway.
  post("j");
  EXPECT_EQ(lifeLines(),
            (std::vector<std::string>{"WARN load:1 page console: 8 entries dropped beyond 3 a second",
                                      "DEBUG load:1 page console.log: j"}));
  entries = lifecycle_->entries();
  // Five from the first part and "j"; no refused post left an entry behind.
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.back().message, "j");
  EXPECT_EQ(entries.back().droppedBefore, 8u) << "every post dropped since h";
}

// A page can post to the console channel directly, past the page-side
// script's cut: the host cuts every text of an entry to the same 2,000 UTF-16
// code units, at a character boundary, before it logs or tells it.
TEST_F(ORVGameLifecycleTest, EveryConsoleEntrysTextsAreCutOnTheHostsSide) {
  logDebug();
  auto webView = showPage();
  // Four bytes in UTF-8, a surrogate pair in UTF-16. Together with the three-byte character below,
  // it tells a limit in UTF-16 units from one in bytes or in characters.
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  const std::string han = "\xe4\xb8\xad";        // one
  auto times = [](const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
  };
  struct Case {
    const char* what;
    std::string text;
    // What the cut leaves. "a" and 1,000 pairs make 2,001 units; cutting at 2,000 would split the
    // last pair, so it goes whole and 1,999 units stay. With the three-byte character, 2,000 units
    // are 6,000 bytes.
    std::string kept;
  } cases[] = {
      {"2,000 ASCII characters", std::string(2000, 'a'), std::string(2000, 'a')},
      {"one more", std::string(2001, 'a'), std::string(2000, 'a')},
      {"characters of three bytes", times(han, 2001), times(han, 2000)},
      {"pairs that fill it exactly", times(emoji, 1000), times(emoji, 1000)},
      {"a pair that would pass it", "a" + times(emoji, 1000), "a" + times(emoji, 999)},
      {"4 MiB", std::string(4u << 20, 'z'), std::string(2000, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lifecycle_->clear();
    // The same text serves as message and source, so one post checks the cut on both. The texts
    // hold no "?" or "#", so nothing but the limit shortens the source.
    const std::string body = nlohmann::json{{"kind", "error"},  {"level", "error"}, {"message", c.text},
                                            {"source", c.text}, {"line", 1},        {"column", 2}}
                                 .dump();
    ASSERT_TRUE(webView->postMessageJson("orvaneJSBridge_console", body));
    auto entries = lifecycle_->entries();
    ASSERT_EQ(entries.size(), 1u);
    // EXPECT_TRUE on a comparison and not EXPECT_EQ, so a failure prints the size and not
    // thousands of characters.
    EXPECT_TRUE(entries[0].message == c.kept) << entries[0].message.size() << " bytes";
    EXPECT_TRUE(entries[0].source == c.kept) << entries[0].source.size() << " bytes";
    EXPECT_TRUE(lifeLines() ==
                std::vector<std::string>{"ERROR load:1 page error: " + c.kept + " (" + c.kept + ":1:2)"});
  }
}

// Runs the window on its own with a limit of 2. It opens at 500, so 1499 is still inside and
// dropped, while 1500 opens the next and reports 1. Two dropped at 2499 are reported at 9000. At
// 8000 the clock is behind the window's start, which opens a new one and does not block entries
// until 9000 is passed.
TEST(ORVConsoleRateWindowTest, FixedOneSecondWindowsFromTheirFirstEntry) {
  auto at = [](int64_t ms) { return ORVSteadyClock::time_point(std::chrono::milliseconds(ms)); };
  struct Step {
    int64_t ms;
    bool passes;
    uint64_t droppedBefore;
  } steps[] = {
      {500, true, 0},   {500, true, 0},   {1499, false, 0}, {1500, true, 1}, {1500, true, 0},
      {2499, false, 0}, {2499, false, 0}, {9000, true, 2},  {8000, true, 0},  // a clock that steps back
                                                                              // starts a window
  };
  ORVConsoleRateWindow window;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.ms);
    // Starts at a value no step expects, so an admit() that passes an entry without setting the
    // count is noticed. For a refused entry the count is not checked.
    uint64_t dropped = 99;
    EXPECT_EQ(window.admit(at(s.ms), 2, dropped), s.passes);
    if (s.passes) {
      EXPECT_EQ(dropped, s.droppedBefore);
    }
  }
  // The window opened at 8000 already holds one entry, so with a limit of 1 the next at the same
  // moment would be refused. That it passes shows the reset cleared the window.
  window.reset();
  uint64_t dropped = 99;
  EXPECT_TRUE(window.admit(at(8000), 1, dropped));
  EXPECT_EQ(dropped, 0u);
}

// --- The web process

TEST_F(ORVGameLifecycleTest, AnEndedWebProcessTakesTheGameDownOnceAndALaterLoadWorks) {
  struct Case {
    ORVWebProcessEnd why;
    std::string line;
  } cases[] = {
      {ORVWebProcessEnd::Crashed, "ERROR load:%d web process ended: crashed"},
      {ORVWebProcessEnd::ExceededMemoryLimit, "ERROR load:%d web process ended: exceeded its memory limit"},
      {ORVWebProcessEnd::EndedByEngine, "ERROR load:%d web process ended: ended by the web engine"},
  };
  // Counts the loads shown, because the number in the line goes up with every case of the one
  // engine.
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Held weakly so the test can see when the engine lets go of the view; a shared pointer here
    // would keep it alive and the expired() check below would fail.
    std::weak_ptr<ORVMemoryWebView> webView = showPage();
    ++number;
    ORVWebViewLoadObserver* observer = webView.lock()->loadObserver();
    ASSERT_TRUE(webView.lock()->endWebProcess(c.why));
    // The line holds a %d for the load number, which orv::format fills in.
    EXPECT_EQ(lifeLines(), std::vector<std::string>{orv::format(c.line.c_str(), number)});
    auto events = lifecycle_->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].what, "ended " + std::to_string(static_cast<int>(c.why)));
    EXPECT_EQ(events[0].load, load(number));
    EXPECT_EQ(engine().webview(), nullptr);
    EXPECT_EQ(engine().containerView(), nullptr);
    EXPECT_TRUE(container_->subviews().empty());
    // The engine watches the container's bounds while a view is in it. An observer left behind
    // would keep answering resizes for a game that is gone.
    EXPECT_EQ(container_->observerCount("bounds"), 0u);
    // Reported once: the web view hears nothing more, and a late report is not heard.
    ASSERT_FALSE(webView.expired());
    // The view outlives its own report, since it is still on the call stack while telling, and is
    // let go from the main queue. A second end returns false, and the same report sent directly to
    // the observer is not told either.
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
  // The take-down, leave and destroy left nothing that stops the next load from using the same
  // container.
  auto webView = showPage("https://games.example/again");
  EXPECT_EQ(webView->loadedUrls(), std::vector<std::string>{"https://games.example/again"});
  EXPECT_EQ(webView->superview(), container_);
}

TEST_F(ORVGameLifecycleTest, WithTheReloadSettingTheSamePageLoadsOnceMoreAndASecondEndTakesItDown) {
  // Turned on before the page is shown. The setting allows one reload for each load, which the two
  // ends below use up.
  ORVSettings::setReloadsAfterWebProcessEnd(true);
  auto webView = showPage();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR load:1 web process ended: crashed; the page loads again"});
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 0 reloading"});
  // The reload keeps the web view, its container and the load number; only the address is loaded a
  // second time, with its query and fragment.
  EXPECT_EQ(engine().webview(), webView);
  EXPECT_EQ(webView->loadedUrls(), (std::vector<std::string>{kGameUrl, kGameUrl}));
  EXPECT_EQ(webView->superview(), container_);

  // The page still speaks for the game.
  EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_onMessage", R"({"key":"k","jsonObject":{}})"));
  EXPECT_EQ(delegate_->messages().size(), 1u);

  lifecycle_->clear();
  // Same load, second end: no " reloading" in the event, no third address, and the view is taken
  // down as if the setting were off. This keeps a page that always ends its process from loading
  // for ever.
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::ExceededMemoryLimit));
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR load:1 web process ended: exceeded its memory limit"});
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 1"});
  EXPECT_EQ(engine().webview(), nullptr);
  EXPECT_EQ(webView->loadedUrls().size(), 2u);

  // A new load may reload once more after its own end.
  lifecycle_->clear();
  // The allowance belongs to the load, not to the engine or the setting, so the next load starts
  // with a fresh one.
  auto next = showPage();
  ASSERT_TRUE(next->endWebProcess(ORVWebProcessEnd::Crashed));
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 0 reloading"});
}

TEST_F(ORVGameLifecycleTest, ReloadGameLoadsTheLastPageAgainWithOrWithoutItsWebView) {
  // With no page remembered there is nothing to load, and the caller learns it from the status.
  EXPECT_EQ(engine().reloadGame(), ORVStatusNotReady);  // nothing shown yet
  auto webView = showPage();

  // With the web view shown: the same view loads the page again, as the same load.
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  EXPECT_EQ(webView->loadedUrls(), (std::vector<std::string>{kGameUrl, kGameUrl}));
  EXPECT_EQ(engine().webview(), webView);
  // The whole log is compared, not lifeLines(), which would leave this line out. It also shows
  // that a reload writes no new "load:" line, as it sends no join.
  EXPECT_EQ(texts(newLogLines()), std::vector<std::string>{"INFO reloadGame"});

  // From another thread it waits for the main thread.
  std::thread([&] { EXPECT_EQ(engine().reloadGame(), ORVStatusOK); }).join();
  // Off the main thread the call returns OK before anything is loaded: the count stays at 2 until
  // the queue is drained, then it is 3.
  EXPECT_EQ(webView->loadedUrls().size(), 2u);
  mainQueue().drain();
  EXPECT_EQ(webView->loadedUrls().size(), 3u);

  // After the web process ended: a new web view in the same container, the guard set to the page.
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  // The ended process took the view down but the page is still remembered, which is what sets it
  // apart from the host's take-downs further below.
  ASSERT_EQ(engine().webview(), nullptr);
  lifecycle_->clear();
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  auto again = shown();
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, webView);
  EXPECT_EQ(again->superview(), container_);
  EXPECT_EQ(engine().containerView(), container_);
  // Exactly one: the old view's observer went with it and the new view added its own.
  EXPECT_EQ(container_->observerCount("bounds"), 1u);
  EXPECT_EQ(again->loadedUrls(), std::vector<std::string>{kGameUrl});
  // A new web view starts with no handlers or scripts, so the reload has to install all three
  // channels and the user script again. Otherwise the page would load but could not speak to the
  // host.
  EXPECT_EQ(again->handlerNames(),
            (std::vector<std::string>{"orvaneJSBridge_onMessage", "orvaneJSBridge_ready",
                                      "orvaneJSBridge_console"}));
  EXPECT_EQ(again->userScripts().size(), 1u);
  ASSERT_TRUE(again->startLoad(kGameAddress));
  ASSERT_EQ(lifecycle_->events().size(), 1u);
  // Still load 1: loading the page again takes no new number even in a new web view.
  EXPECT_EQ(lifecycle_->events()[0].load, load(1));
  // Getting through to the host's delegate shows that the guard knows the game page's origin for
  // the new view as well.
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
    // Asked before the queue is drained, so the page is forgotten within the take-down call and
    // not in work posted for later.
    EXPECT_EQ(engine().reloadGame(), ORVStatusNotReady);
    mainQueue().drain();
    EXPECT_EQ(engine().webview(), nullptr);
  }
  // configWebView's own clean-up keeps it: the page loads into the new web view.
  showPage();
  engine().configWebView(container_);
  // OK and not NotReady is the point here: the clean-up that makes room for a new view must not
  // forget the page the way cleanGame() does.
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  EXPECT_EQ(shown()->loadedUrls(), std::vector<std::string>{kGameUrl});
}

TEST_F(ORVGameLifecycleTest, ReloadGameWithTheContainerGoneSaysSoAndForgetsThePage) {
  // A container of the test's own, because the fixture keeps container_ alive and it could not be
  // made to vanish.
  auto container = views().createContainer({0, 0, 10, 10});
  ASSERT_EQ(showGame(container, kGameUrl), ORVStatusOK);
  auto webView = shown();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::Crashed));
  // The ended process made the engine give up its view and container, so this drops the last
  // reference.
  container.reset();
  newLogLines();
  // The call still answers OK, since a page was remembered; that nothing loaded is told by the log
  // line. The page is forgotten on the way, so the second call answers NotReady.
  EXPECT_EQ(engine().reloadGame(), ORVStatusOK);
  EXPECT_EQ(lifeLines(), std::vector<std::string>{
                             "ERROR load:1 the game page does not load again: its container is gone"});
  EXPECT_EQ(engine().webview(), nullptr);
  EXPECT_EQ(engine().reloadGame(), ORVStatusNotReady);
}

// --- Held options

TEST_F(ORVGameLifecycleTest, WithoutTheSettingOptionsAreEvaluatedAtOnceAsBefore) {
  http().setHoldAnswers(true);
  http().enqueueAnswer(joinAnswer(kGameUrl));
  ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  auto webView = shown();
  ASSERT_NE(webView, nullptr);
  newLogLines();
  // The page has neither said ready nor finished loading. With the setting off that makes no
  // difference, and the script is there right after the call, without draining the queue.
  EXPECT_EQ(engine().setOptionWithOperationId(1, "custom", R"({"a":1})"), ORVStatusOK);  // not ready yet
  EXPECT_EQ(webView->evaluatedScripts(),
            std::vector<std::string>{R"(window.notifyMessage("custom",{"a":1}))"});
  for (const auto& text : texts(newLogLines())) EXPECT_EQ(text.find("held"), std::string::npos) << text;
}

TEST_F(ORVGameLifecycleTest, HeldOptionsWaitForTheReadyPageAndGoInOrderThroughTheGuard) {
  ORVSettings::setHoldsOptionsUntilReady(true);
  struct Case {
    const char* what;
    // Either signal is enough on its own to release what waits.
    std::function<void(ORVMemoryWebView&)> ready;
  } cases[] = {
      {"the bridge says ready", [](ORVMemoryWebView& w) { w.postMessageJson("orvaneJSBridge_ready", "{}"); }},
      {"the page finished", [](ORVMemoryWebView& w) { w.finishLoad(kGameAddress); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The join is kept open, so the first option is set while there is no web view at all.
    http().setHoldAnswers(true);
    http().enqueueAnswer(joinAnswer(kGameUrl));
    ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
    newLogLines();
    // Before the page is there, and after it is shown but not ready.
    EXPECT_EQ(engine().setOptionWithOperationId(1, "first", R"({"n":1})"), ORVStatusOK);
    http().releaseAllHeld();
    ASSERT_TRUE(http().waitUntilIdle());
    mainQueue().drain();
    auto webView = shown();
    ASSERT_NE(webView, nullptr);
    // Set when the view exists but the page is not ready; it has to queue up behind the one set
    // before the view was there.
    EXPECT_EQ(engine().setOptionWithOperationId(2, "second", "[2]"), ORVStatusOK);
    // The arguments are checked before an option is held, so bad ones get their status at once and
    // do not come up later. The null body and the text that is no JSON leave no "held" line.
    EXPECT_EQ(engine().setOptionWithOperationId(3, "SEND_BARRAGE", std::nullopt), ORVStatusMissingArgument);
    EXPECT_EQ(engine().setOptionWithOperationId(4, "third", "not json"), ORVStatusInvalidArgument);
    EXPECT_TRUE(webView->evaluatedScripts().empty());
    auto lines = texts(newLogLines());
    auto has = [&](const std::string& line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // This line is written when the option is set, although the script has not run yet; the "held"
    // line is what tells the two situations apart.
    EXPECT_TRUE(has(R"(INFO evaluateJavaScript:window.notifyMessage("first",{"n":1}))"));
    EXPECT_TRUE(has("INFO option first held until the game page is ready"));
    EXPECT_TRUE(has("INFO option second held until the game page is ready"));
    for (const auto& line : lines) EXPECT_EQ(line.find("option third"), std::string::npos) << line;

    c.ready(*webView);
    // Each held option runs once and in the order it was set, across the moment the view appeared.
    // The two refused ones are absent.
    EXPECT_EQ(webView->evaluatedScripts(),
              (std::vector<std::string>{R"(window.notifyMessage("first",{"n":1}))",
                                        R"(window.notifyMessage("second",[2]))"}));
    EXPECT_EQ(engine().setOptionWithOperationId(5, "later", "5"), ORVStatusOK);  // ready: at once
    EXPECT_EQ(webView->evaluatedScripts().size(), 3u);
    mainQueue().drain();
  }

  // A released option still passes the guard: the view now shows another origin.
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({"https://partner.example"}));
  // The loop left the answers held; without this the join below would not complete.
  http().setHoldAnswers(false);
  http().enqueueAnswer(joinAnswer(kGameUrl));
  ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
  ASSERT_TRUE(http().waitUntilIdle());
  mainQueue().drain();
  auto webView = shown();
  // Held while the game's page is shown, and released only after the view has moved elsewhere.
  EXPECT_EQ(engine().setOptionWithOperationId(6, "guarded", "{}"), ORVStatusOK);
  ASSERT_TRUE(webView->navigate("https://partner.example/lobby"));
  // The partner was trusted long enough for the navigation to be allowed. With that taken back,
  // the view shows an origin the guard refuses, and only a check made at release can notice it.
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({}));
  newLogLines();
  // Finishing the load releases the option; the guard then keeps it from the page and logs it as
  // not evaluated.
  webView->finishLoad("https://partner.example/lobby");
  EXPECT_TRUE(webView->evaluatedScripts().empty());
  auto lines = texts(newLogLines());
  // Searched among all lines, because lifeLines() has no prefix that matches this one.
  EXPECT_NE(
      std::find(
          lines.begin(), lines.end(),
          "ERROR guarded not evaluated: the game view shows https://partner.example, it is not the game "
          "page's origin https://games.example"),
      lines.end());
}

TEST_F(ORVGameLifecycleTest, HeldOptionsAreDroppedWithTheirLinesWhenThePageTheyWaitForGoes) {
  ORVSettings::setHoldsOptionsUntilReady(true);
  struct Case {
    const char* what;
    std::function<void()> drop;
    // The end of the line, naming the event. Each way of losing the page has its own wording,
    // except that leaveGame, destroy and cleanGame share one.
    std::string why;
  } cases[] = {
      {"a new load",
       [this] {
         // The join is held, so the options must be dropped when the new load begins and not when
         // its answer arrives.
         http().setHoldAnswers(true);
         EXPECT_EQ(engine().loadGameWithOptions(options("g2"), container_), ORVStatusOK);
       },
       "a new game is loading"},
      {"leaveGame", [] { engine().leaveGame(); }, "the game left"},
      {"destroy", [] { engine().destroy(); }, "the game left"},
      {"cleanGame", [] { engine().cleanGame(); }, "the game left"},
      {"reloadGame", [] { EXPECT_EQ(engine().reloadGame(), ORVStatusOK); }, "the page loads again"},
      {"the web process ended", [this] { EXPECT_TRUE(shown()->endWebProcess(ORVWebProcessEnd::Crashed)); },
       "the web process ended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes what the first case switched on; otherwise the next showPage() would wait for an
    // answer that stays held.
    http().setHoldAnswers(false);
    auto webView = showPage();
    EXPECT_EQ(engine().setOptionWithOperationId(1, "one", "1"), ORVStatusOK);
    EXPECT_EQ(engine().setOptionWithOperationId(2, "two", "2"), ORVStatusOK);
    newLogLines();
    c.drop();
    std::vector<std::string> dropped;
    for (const auto& line : lifeLines()) {
      // A take-down can write other lifecycle lines too, such as the new load's or the ended
      // process's, so only the options' own are compared.
      if (line.rfind("WARN option", 0) == 0) dropped.push_back(line);
    }
    EXPECT_EQ(dropped, (std::vector<std::string>{"WARN option one dropped: " + c.why,
                                                 "WARN option two dropped: " + c.why}));
    // Nothing of them runs later.
    webView->postMessageJson("orvaneJSBridge_ready", "{}");
    webView->finishLoad(kGameAddress);
    // Null once the game was taken down. Where a view is shown, its page says ready as well, and
    // the dropped options must not appear there.
    if (auto now = shown()) {
      now->postMessageJson("orvaneJSBridge_ready", "{}");
      now->finishLoad(kGameAddress);
      for (const auto& script : now->evaluatedScripts()) EXPECT_EQ(script.find("\"one\""), std::string::npos);
    }
    EXPECT_TRUE(webView->evaluatedScripts().empty());
    // Lets the first case's open join finish before the next round begins.
    http().releaseAllHeld();
    ASSERT_TRUE(http().waitUntilIdle());
    mainQueue().drain();
  }

  // A failed join drops what waited for it.
  http().setHoldAnswers(true);
  // Nothing answers this join, so the page the option waits for will not come. The drop is logged
  // by the time the transport is idle, without draining the main queue.
  http().enqueueAnswer(ORVMemoryHttpClient::noResponse());
  ASSERT_EQ(engine().loadGameWithOptions(options(), container_), ORVStatusOK);
  EXPECT_EQ(engine().setOptionWithOperationId(1, "waiting", "1"), ORVStatusOK);
  newLogLines();
  http().releaseAllHeld();
  ASSERT_TRUE(http().waitUntilIdle());
  EXPECT_EQ(lifeLines(), std::vector<std::string>{"WARN option waiting dropped: the join failed"});
  // And options are no longer held once nothing is on its way.
  http().setHoldAnswers(false);
  auto webView = showPage();
  webView->finishLoad(kGameAddress);
  engine().leaveGame();
  newLogLines();
  // The hold applies only while a page is on its way or not yet ready. After leaving there is
  // none, so the option is not kept for some later game.
  EXPECT_EQ(engine().setOptionWithOperationId(1, "nowhere", "1"), ORVStatusOK);
  for (const auto& line : texts(newLogLines())) EXPECT_EQ(line.find("held"), std::string::npos) << line;
}

// --- Navigation away

TEST_F(ORVGameLifecycleTest, NavigationToAnotherOriginIsToldFollowedOrRefused) {
  ASSERT_TRUE(ORVSettings::setTrustedPageOrigins({"https://partner.example"}));
  auto webView = showPage();
  EXPECT_TRUE(webView->navigate("https://games.example/g1/level2?x=1"));  // the game's own origin: not told
  // False means the view did not go there; the trusted address in the next line is followed and
  // gives true. Both are told with query and fragment cut.
  EXPECT_FALSE(webView->navigate("https://evil.example/phish?token=1#f"));
  EXPECT_TRUE(webView->navigate("https://partner.example/lobby?room=r1"));
  auto events = lifecycle_->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].what, "refused https://evil.example/phish");
  EXPECT_EQ(events[1].what, "followed https://partner.example/lobby");
  for (const auto& e : events) EXPECT_EQ(e.load, load(1));
  // Only the refusal writes one of these lines. The followed navigation is told to the delegate
  // alone.
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR the game view does not go to "
                                     "https://evil.example/phish?token=1#f: it is not the game page's "
                                     "origin https://games.example"});
}

// What the game view's navigation delegate lists as the top frame's origins,
// for a web engine that holds loads to others back before they are sent: the
// game page's origin and those the host trusts at the time, each once.
TEST_F(ORVGameLifecycleTest, TheTopFramesOriginsAreTheGamesAndTheTrustedOnesOfTheMoment) {
  auto webView = showPage();
  // Kept as a plain pointer because the view's own reads null once the game is left, while the
  // last check still has to ask this object.
  ORVNavigationDelegate* delegate = webView->navigationDelegate();
  ASSERT_NE(delegate, nullptr);
  using Origins = std::vector<std::string>;
  struct Case {
    const char* what;
    Origins trusted;
    Origins listed;
  } cases[] = {
      {"the game's alone", {}, {"https://games.example"}},
      {"and a trusted one",
       {"https://partner.example"},
       {"https://games.example", "https://partner.example"}},
      {"the game's own trusted too, listed once",
       {"https://games.example", "https://cdn.example"},
       {"https://games.example", "https://cdn.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The trusted list changes while the same page stays shown, so the delegate must read it at
    // each call and not remember it. The game's origin comes first, and trusting it explicitly
    // does not list it twice.
    ASSERT_TRUE(ORVSettings::setTrustedPageOrigins(c.trusted));
    EXPECT_EQ(delegate->mainFrameOrigins(), std::optional<Origins>(c.listed));
  }
  // Once the game is left, no game page is shown and every address may be gone to.
  engine().leaveGame();
  EXPECT_EQ(webView->navigationDelegate(), nullptr);
  // No value, not an empty list: with no game page there is no restriction, while an empty list
  // would allow nothing.
  EXPECT_EQ(delegate->mainFrameOrigins(), std::nullopt);
}

// --- A delegate that calls the engine back

TEST_F(ORVGameLifecycleTest, ADelegateMayReloadOrLeaveFromInsideAnEvent) {
  struct Case {
    const char* what;
    // Compared as a prefix, because the recorded text may go on: "joinFailed" is followed by the
    // envelope.
    std::string event;
    std::function<void()> call;
    std::function<void(const std::shared_ptr<ORVMemoryWebView>&)> trigger;
    // After a reload from inside the event a view must be shown; after a leave, none.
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
         // The failure is told on the completion thread, so leaveGame() is called from there.
         // Waiting for the transport and then draining lets the leave take effect before the
         // checks.
         EXPECT_TRUE(http().waitUntilIdle());
         mainQueue().drain();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Shown before the hook is set, so the events of showing the page do not set it off.
    auto webView = showPage();
    int calls = 0;
    lifecycle_->setOnEvent([&](const std::string& what) {
      // Acts on the first match only, so that a reload which led to the same event again would not
      // go round for ever. Further matches still raise the count, and the check for exactly one
      // would notice them.
      if (what.rfind(c.event, 0) == 0 && calls++ == 0) c.call();
    });
    c.trigger(webView);
    // Taken out before the drain, because it refers to this round's variables and to the case.
    lifecycle_->setOnEvent(nullptr);
    mainQueue().drain();
    EXPECT_EQ(calls, 1);
    // The engine was in the middle of telling an event when it was called back; its state
    // afterwards must be that of the callback and not be overwritten by the rest of the event's
    // handling.
    EXPECT_EQ(engine().webview() != nullptr, c.shownAfter);
    if (c.shownAfter) {
      EXPECT_EQ(shown()->loadedUrls().back(), kGameUrl);
    }
  }
}

}  // namespace

// --- The page's dialogs

namespace {
// Sets the fields every case needs and leaves the others, such as proxy and answerAwaited, at the
// struct's own defaults. The address is the full one, so the cut can be seen in the results.
ORVPageDialog dialogOf(ORVPageDialog::Kind kind, std::string message, std::string defaultText = "") {
  ORVPageDialog dialog;
  dialog.kind = kind;
  dialog.message = std::move(message);
  dialog.defaultText = std::move(defaultText);
  dialog.url = kGameUrl;
  return dialog;
}

// What the page got, in a few words.
std::string pageGot(const std::optional<ORVPageDialogAnswer>& answer) {
  // "nothing" means no answer has come yet, which is different from "refused", an answer that
  // declines.
  if (!answer) return "nothing";
  std::string out = answer->accepted ? "accepted" : "refused";
  // Only parts with content are added, so an answer that brings an unexpected text, user or file
  // does not match the expected words.
  if (!answer->text.empty()) out += " text:" + answer->text;
  if (!answer->user.empty()) out += " user:" + answer->user + " password:" + answer->password;
  for (const std::string& file : answer->files) out += " file:" + file;
  return out;
}
}  // namespace

TEST_F(ORVGameLifecycleTest, ADialogNobodyTakesGetsItsDefaultAtOnceAndIsLogged) {
  ORVPageDialog auth = dialogOf(ORVPageDialog::Kind::Authentication, "staff only");
  auth.url = "https://games.example/private?token=1";
  // Copied after the address was set, so the two authentication cases differ in the proxy alone.
  ORVPageDialog proxy = auth;
  proxy.proxy = true;
  proxy.proxyHost = "proxy.example";
  struct Case {
    ORVPageDialog dialog;
    // Each kind's default is to decline, except beforeunload, which is accepted: a host that takes
    // no dialogs does not keep the page from leaving.
    std::string got;
    std::string line;
  } cases[] = {
      {dialogOf(ORVPageDialog::Kind::Alert, "one"), "refused",
       "WARN load:1 page alert from https://games.example/g1/index.html: one; answered: dismissed"},
      {dialogOf(ORVPageDialog::Kind::Confirm, "sure?"), "refused",
       "WARN load:1 page confirm from https://games.example/g1/index.html: sure?; answered: false"},
      {dialogOf(ORVPageDialog::Kind::Prompt, "name?", "guest"), "refused",
       "WARN load:1 page prompt from https://games.example/g1/index.html: name?; answered: null"},
      {dialogOf(ORVPageDialog::Kind::BeforeUnload, "stay?"), "accepted",
       "WARN load:1 page beforeunload from https://games.example/g1/index.html: stay?; answered: the page "
       "may "
       "leave"},
      // A web engine that tells no text of the page's: none in the line either.
      {dialogOf(ORVPageDialog::Kind::BeforeUnload, ""), "accepted",
       "WARN load:1 page beforeunload from https://games.example/g1/index.html; answered: the page may "
       "leave"},
      {auth, "refused",
       "WARN load:1 page authentication request from https://games.example/private, realm: staff only; "
       "answered: refused"},
      {proxy, "refused",
       "WARN load:1 page authentication request from https://games.example/private (the proxy "
       "proxy.example), "
       "realm: staff only; answered: refused"},
      {dialogOf(ORVPageDialog::Kind::FileChooser, ""), "refused",
       "WARN load:1 page file chooser from https://games.example/g1/index.html; answered: no files"},
  };
  auto webView = showPage();
  for (bool withDelegate : {true, false}) {
    // Both branches spell out the weak pointer type because the conditional operator needs them to
    // agree.
    context_->setLifecycleDelegate(withDelegate ? std::weak_ptr<ORVGameLifecycleDelegate>(lifecycle_)
                                                : std::weak_ptr<ORVGameLifecycleDelegate>());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line + (withDelegate ? " (a delegate that takes none)" : " (no delegate)"));
      lifecycle_->clear();
      std::optional<ORVPageDialogAnswer> got;
      int answers = 0;
      webView->raiseDialog(c.dialog, [&](const ORVPageDialogAnswer& answer) {
        got = answer;
        ++answers;
      });
      // Checked without draining: the answer comes within raiseDialog(), both when the delegate
      // declines and when there is none.
      EXPECT_EQ(pageGot(got), c.got);
      EXPECT_EQ(lifeLines(), std::vector<std::string>{c.line});
      EXPECT_EQ(webView->openDialogCount(), 0u);
      if (!withDelegate) continue;
      // The host heard of it, with the address cut, and its late reply counts for nothing.
      ASSERT_EQ(lifecycle_->dialogs().size(), 1u);
      EXPECT_EQ(lifecycle_->dialogs()[0].kind, c.dialog.kind);
      EXPECT_EQ(lifecycle_->dialogs()[0].url, orv::withoutQueryAndFragment(c.dialog.url));
      EXPECT_EQ(lifecycle_->events()[0].load, load(1));
      ORVPageDialogAnswer late;
      // The opposite of what the page got, so a late reply that had any effect would change the
      // result and not go unnoticed.
      late.accepted = !got->accepted;
      lifecycle_->replies()[0](late);
      // A reply might have been posted for later; draining makes sure that it had its chance
      // before the count is checked.
      mainQueue().drain();
      EXPECT_EQ(answers, 1);
      EXPECT_EQ(pageGot(got), c.got);
    }
  }
}

TEST_F(ORVGameLifecycleTest, AHostThatTakesADialogAnswersItOnceLaterFromAnyThread) {
  lifecycle_->setTakesDialogs(true);
  ORVPageDialogAnswer yes;
  yes.accepted = true;
  ORVPageDialogAnswer named;
  named.accepted = true;
  named.text = "Ada";
  ORVPageDialogAnswer credentials;
  credentials.accepted = true;
  credentials.user = "ada";
  credentials.password = "secret-word";
  ORVPageDialogAnswer files;
  files.accepted = true;
  files.files = {"/home/ada/a.png", "/home/ada/b.png"};
  struct Case {
    ORVPageDialog dialog;
    // An answer left as {} is not accepted, which reads as "dismissed" for an alert and "the page
    // stays" for beforeunload.
    ORVPageDialogAnswer answer;
    std::string got;
    // The line says what kind of answer it was, not its content: "Ada" appears as "a text of 3
    // bytes", the files as their number, and the credentials as given.
    std::string answeredLine;
  } cases[] = {
      {dialogOf(ORVPageDialog::Kind::Alert, "one"),
       {},
       "refused",
       "INFO load:1 page alert answered by the host: dismissed"},
      {dialogOf(ORVPageDialog::Kind::Confirm, "sure?"), yes, "accepted",
       "INFO load:1 page confirm answered by the host: true"},
      {dialogOf(ORVPageDialog::Kind::Prompt, "name?", "guest"), named, "accepted text:Ada",
       "INFO load:1 page prompt answered by the host: a text of 3 bytes"},
      {dialogOf(ORVPageDialog::Kind::BeforeUnload, ""),
       {},
       "refused",
       "INFO load:1 page beforeunload answered by the host: the page stays"},
      {dialogOf(ORVPageDialog::Kind::Authentication, "realm"), credentials,
       "accepted user:ada password:secret-word",
       "INFO load:1 page authentication request answered by the host: credentials given"},
      {dialogOf(ORVPageDialog::Kind::FileChooser, ""), files,
       "accepted file:/home/ada/a.png file:/home/ada/b.png",
       "INFO load:1 page file chooser answered by the host: 2 files"},
  };
  auto webView = showPage();
  // A reply on the main thread reaches the page at once; one from another thread has to wait for
  // the main queue. Both orders are run through every kind of dialog.
  for (bool fromAnotherThread : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.answeredLine + (fromAnotherThread ? " (another thread)" : ""));
      lifecycle_->clear();
      std::optional<ORVPageDialogAnswer> got;
      int answers = 0;
      webView->raiseDialog(c.dialog, [&](const ORVPageDialogAnswer& answer) {
        got = answer;
        ++answers;
      });
      // Nothing reaches the page until the host answers.
      EXPECT_EQ(pageGot(got), "nothing");
      EXPECT_EQ(webView->openDialogCount(), 1u);
      std::vector<std::string> lines = lifeLines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find("; handed to the host"), std::string::npos) << lines[0];
      ASSERT_EQ(lifecycle_->replies().size(), 1u);
      ORVPageDialogReply reply = lifecycle_->replies()[0];
      if (fromAnotherThread) {
        std::thread([&] { reply(c.answer); }).join();
        // The thread has been joined, so the reply was called and returned, yet the page has
        // nothing until the drain below.
        EXPECT_EQ(pageGot(got), "nothing");  // it reaches the page on the main thread
        mainQueue().drain();
      } else {
        reply(c.answer);
      }
      EXPECT_EQ(pageGot(got), c.got);
      // Only the first answer counts.
      ORVPageDialogAnswer other = ORVPageDialogAnswer::defaultFor(c.dialog.kind);
      // Turned round from the first answer, so a second one that got through would show in
      // pageGot() as well as in the count.
      other.accepted = !c.answer.accepted;
      reply(other);
      mainQueue().drain();
      EXPECT_EQ(answers, 1);
      EXPECT_EQ(pageGot(got), c.got);
      EXPECT_EQ(webView->openDialogCount(), 0u);
      // The password never reaches the log.
      lines = lifeLines();
      // A single line for the two replies: the ignored one is not logged.
      EXPECT_EQ(lines, std::vector<std::string>{c.answeredLine});
      for (const std::string& line : texts(logLines()))
        EXPECT_EQ(line.find("secret-word"), std::string::npos);
    }
  }
}

TEST_F(ORVGameLifecycleTest, ADialogLeftOpenGetsItsDefaultWhenTheWebViewGoesAndALateReplyIsIgnored) {
  lifecycle_->setTakesDialogs(true);
  struct Case {
    const char* how;
    std::function<void(ORVMemoryWebView&)> takeDown;
  } cases[] = {
      {"leaveGame", [](ORVMemoryWebView&) { EXPECT_EQ(engine().leaveGame(), ORVStatusOK); }},
      {"a new game", [this](ORVMemoryWebView&) { showPage("https://games.example/g2/"); }},
      {"the web process ended",
       [](ORVMemoryWebView& webView) { EXPECT_TRUE(webView.endWebProcess(ORVWebProcessEnd::Crashed)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::weak_ptr<ORVMemoryWebView> webView = showPage();
    // Sized before the dialogs are raised, because each callback writes to its own place, and two
    // kinds are open at once to show that each gets its own default.
    std::vector<std::optional<ORVPageDialogAnswer>> got(2);
    webView.lock()->raiseDialog(dialogOf(ORVPageDialog::Kind::Confirm, "sure?"),
                                [&](const ORVPageDialogAnswer& answer) { got[0] = answer; });
    webView.lock()->raiseDialog(dialogOf(ORVPageDialog::Kind::BeforeUnload, ""),
                                [&](const ORVPageDialogAnswer& answer) { got[1] = answer; });
    ASSERT_EQ(lifecycle_->replies().size(), 2u);
    // Copied before the take-down: the "a new game" case calls showPage(), which clears the
    // recorder and its replies with it.
    std::vector<ORVPageDialogReply> replies = lifecycle_->replies();
    c.takeDown(*webView.lock());
    mainQueue().drain();
    // The test still holds both reply functions here, so this also shows that an unanswered reply
    // does not keep the web view alive.
    ASSERT_TRUE(webView.expired());
    EXPECT_EQ(pageGot(got[0]), "refused");
    EXPECT_EQ(pageGot(got[1]), "accepted");
    ORVPageDialogAnswer yes;
    yes.accepted = true;
    // These replies ask for the reverse of the defaults already given, accepted for the confirm
    // and not accepted for beforeunload, so any effect would show.
    replies[0](yes);  // the page is gone: nothing happens
    replies[1](ORVPageDialogAnswer{});
    mainQueue().drain();
    EXPECT_EQ(pageGot(got[0]), "refused");
    EXPECT_EQ(pageGot(got[1]), "accepted");
  }
}

TEST_F(ORVGameLifecycleTest, ADialogThatCannotWaitIsToldButTheHostsAnswerCountsForNothing) {
  lifecycle_->setTakesDialogs(true);
  auto webView = showPage();
  ORVPageDialog dialog = dialogOf(ORVPageDialog::Kind::Confirm, "sure?");
  // Marks a dialog whose answer cannot be waited for. The host would take it, but the page gets
  // the default before raiseDialog() returns, and the line names that default, not "handed to the
  // host".
  dialog.answerAwaited = false;
  std::optional<ORVPageDialogAnswer> got;
  webView->raiseDialog(dialog, [&](const ORVPageDialogAnswer& answer) { got = answer; });
  EXPECT_EQ(pageGot(got), "refused");
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"WARN load:1 page confirm from "
                                     "https://games.example/g1/index.html: sure?; answered: false"});
  ASSERT_EQ(lifecycle_->dialogs().size(), 1u);
  // The host can see from the field that its answer will not be used.
  EXPECT_FALSE(lifecycle_->dialogs()[0].answerAwaited);
  ORVPageDialogAnswer yes;
  yes.accepted = true;
  lifecycle_->replies()[0](yes);
  mainQueue().drain();
  EXPECT_EQ(pageGot(got), "refused");
}

TEST_F(ORVGameLifecycleTest, ADialogsTextsAreCutToTheLimitWholeCharactersAndEscapedInTheLog) {
  const size_t limit = ORVGameLifecycleDelegate::kPageDialogTextLimit;
  struct Case {
    std::string message;
    // The limit counts whole characters, unlike the console's, which counts UTF-16 units. With
    // limit - 1 letters there is room for one more character, whether it takes two bytes or four:
    // the first "\xC3\xA9" stays and the second goes, and after the emoji the "z" goes.
    std::string expected;
  } cases[] = {
      {std::string(limit, 'a'), std::string(limit, 'a')},
      {std::string(limit + 1, 'a'), std::string(limit, 'a')},
      // Two-byte and four-byte characters count once each and are never split.
      {std::string(limit - 1, 'a') + "\xC3\xA9\xC3\xA9", std::string(limit - 1, 'a') + "\xC3\xA9"},
      {std::string(limit - 1, 'a') + "\xF0\x9F\x98\x80z", std::string(limit - 1, 'a') + "\xF0\x9F\x98\x80"},
  };
  lifecycle_->setTakesDialogs(false);
  auto webView = showPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.size());
    lifecycle_->clear();
    // Message and default text are the same, so one dialog checks the cut on both. No callback is
    // passed, since only what the host and the log get is of interest here.
    webView->raiseDialog(dialogOf(ORVPageDialog::Kind::Prompt, c.message, c.message), nullptr);
    ASSERT_EQ(lifecycle_->dialogs().size(), 1u);
    EXPECT_EQ(lifecycle_->dialogs()[0].message, c.expected);
    EXPECT_EQ(lifecycle_->dialogs()[0].defaultText, c.expected);
    std::vector<std::string> lines = lifeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(": " + c.expected + "; answered: null"), std::string::npos);
  }
  // A line break or a terminal's escape in the page's text stays inside one escaped line.
  lifecycle_->clear();
  // Written as it came, the text would start a second line that looks like the logger's own.
  // Escaped, it stays within one entry, which the comparison with a single line shows.
  webView->raiseDialog(dialogOf(ORVPageDialog::Kind::Alert, "one\nINFO forged\x1b[2J"), nullptr);
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"WARN load:1 page alert from https://games.example/g1/"
                                     "index.html: one\\nINFO forged\\u001b[2J; answered: dismissed"});
}

TEST_F(ORVGameLifecycleTest, ADialogOfAWebViewNoLongerShownIsNotToldAndGetsItsDefault) {
  lifecycle_->setTakesDialogs(true);
  // This pointer keeps the first view alive after it has been replaced, so it can still raise a
  // dialog.
  auto old = showPage();
  showPage("https://games.example/g2/");
  std::optional<ORVPageDialogAnswer> got;
  // The host takes dialogs here, yet it is not asked: a view no longer shown has no game to speak
  // for, and its page gets the default at once.
  old->raiseDialog(dialogOf(ORVPageDialog::Kind::Confirm, "sure?"),
                   [&](const ORVPageDialogAnswer& answer) { got = answer; });
  EXPECT_EQ(pageGot(got), "refused");
  EXPECT_TRUE(lifecycle_->dialogs().empty());
}

TEST_F(ORVGameLifecycleTest, AnUnusableWebEngineIsToldOnceNeverReloadsAndEachGameShownIsTakenDown) {
  // Turned on to show that this kind of end leaves it aside: with no web process to be had,
  // loading the page again could not help.
  ORVSettings::setReloadsAfterWebProcessEnd(true);
  const std::string line =
      "ERROR load:%d web process ended: the web engine can start no web process any more; no page shows in "
      "this "
      "process again";
  for (int number = 1; number <= 3; ++number) {
    SCOPED_TRACE(number);
    std::weak_ptr<ORVMemoryWebView> webView = showPage();
    ASSERT_TRUE(webView.lock()->endWebProcess(ORVWebProcessEnd::EngineUnusable));
    // Logged for every game shown, with its own load number, while the delegate hears of it only
    // the first time.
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
  // A new context object, with the same delegates and the same log configuration, so the recorder
  // and the log reading go on as before.
  again->setAppId("app1");
  again->setUid("u1");
  again->setNaloToken(std::string(orvtest::kCanary));
  again->setDelegate(delegate_);
  again->setLogconfig(context_->logconfig());
  again->setLifecycleDelegate(lifecycle_);
  // The fixture works through context_ from here on, so it has to be the one the engine was set up
  // with.
  context_ = again;
  ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
  auto webView = showPage();
  ASSERT_TRUE(webView->endWebProcess(ORVWebProcessEnd::EngineUnusable));
  // The "told once" mark went with the new setup; without that a host that starts over would not
  // learn why no page shows.
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 3"});
  // An ordinary end still reloads.
  lifecycle_->clear();
  auto next = showPage();
  ASSERT_TRUE(next->endWebProcess(ORVWebProcessEnd::Crashed));
  // The unusable end did not switch the reload setting off: a crash still loads the page again.
  EXPECT_EQ(lifecycle_->whats(), std::vector<std::string>{"ended 0 reloading"});
}
