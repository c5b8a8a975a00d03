// The game's life end to end in a Qt host: a game joined at the reference
// service and shown in the real Qt WebEngine view tells the host's lifecycle
// delegate and the log how its page loads, says ready, what its console and
// its errors say, when its render process is killed, where it tries to go,
// and the options held until it is ready.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <set>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/qt/ORVQtGameFixture.h"
#include "tests/support/ORVTestPorts.h"
#include "tests/support/ORVTestProcesses.h"

namespace {

using orvtest::ORVQtGameTest;

// Chromium's render processes below this one: the QtWebEngineProcesses that
// its zygote (a QtWebEngineProcess too) forks.
std::set<pid_t> renderProcesses() { return orvtest::descendantProcesses("QtWebEngineProcess", true); }

// One event of the game's life as the delegate heard it.
struct LifeEvent {
  LifeEvent(std::string eventName, ORVGameLoad eventLoad, std::string eventUrl = {})
      : name(std::move(eventName)), load(std::move(eventLoad)), url(std::move(eventUrl)) {}
  std::string name;
  ORVGameLoad load;
  std::string url;
  ORVPageLoadFailure failure;
  ORVPageConsoleEntry console;
  ORVWebProcessEnd why = ORVWebProcessEnd::Crashed;
  bool flag = false;  // reloading, responsive or followed
};

class LifeRecorder : public ORVGameLifecycleDelegate {
 public:
  void gameJoinSent(const ORVGameLoad& load) override { add({"join_sent", load}); }
  void gameJoinFailed(const ORVGameLoad& load, const std::string& envelope) override {
    LifeEvent event{"join_failed", load};
    event.url = envelope;
    add(event);
  }
  void gamePageLoadStarted(const ORVGameLoad& load, const std::string& url) override {
    add({"started", load, url});
  }
  void gamePageLoadCommitted(const ORVGameLoad& load, const std::string& url) override {
    add({"committed", load, url});
  }
  void gamePageLoadFinished(const ORVGameLoad& load, const std::string& url) override {
    add({"finished", load, url});
  }
  void gamePageLoadFailed(const ORVGameLoad& load, const ORVPageLoadFailure& failure) override {
    LifeEvent event{"failed", load, failure.url};
    event.failure = failure;
    add(event);
  }
  void gamePageReady(const ORVGameLoad& load) override { add({"ready", load}); }
  void gameWebProcessEnded(const ORVGameLoad& load, ORVWebProcessEnd why, bool reloading) override {
    LifeEvent event{"process_ended", load};
    event.why = why;
    event.flag = reloading;
    add(event);
  }
  void gamePageNavigationAway(const ORVGameLoad& load, const std::string& url, bool followed) override {
    LifeEvent event{"away", load, url};
    event.flag = followed;
    add(event);
  }
  void gamePageConsole(const ORVGameLoad& load, const ORVPageConsoleEntry& entry) override {
    LifeEvent event{"console", load};
    event.console = entry;
    add(event);
  }

  std::vector<LifeEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // The events named `name`, in order.
  std::vector<LifeEvent> named(const std::string& name) const {
    std::vector<LifeEvent> found;
    for (const LifeEvent& event : events()) {
      if (event.name == name) found.push_back(event);
    }
    return found;
  }
  // The names of the events of load `number`, in order, leaving out the console.
  std::vector<std::string> namesOf(uint64_t number) const {
    std::vector<std::string> names;
    for (const LifeEvent& event : events()) {
      if (event.load.number == number && event.name != "console") names.push_back(event.name);
    }
    return names;
  }
  // The first console entry whose message holds `text`, or none.
  std::optional<LifeEvent> consoleWith(const std::string& text) const {
    for (const LifeEvent& event : named("console")) {
      if (event.console.message.find(text) != std::string::npos) return event;
    }
    return std::nullopt;
  }

 private:
  void add(LifeEvent event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<LifeEvent> events_;
};

class ORVQtGameLifeTest : public ORVQtGameTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ORVQtGameTest::SetUp());
    life_ = std::make_shared<LifeRecorder>();
    engine().gameContext()->setLifecycleDelegate(life_);
  }

  // Sends the join of `gameId` and answers its load's number, 0 when none went out.
  uint64_t startJoin(const std::string& gameId) {
    const size_t sentBefore = life_->named("join_sent").size();
    auto options = std::make_shared<ORVGameOptions>();
    options->setGameId(gameId);
    options->setRoomId("r1");
    options->setUserId("u1");
    EXPECT_EQ(engine().loadGameWithOptions(options, container_), ORVStatusOK);
    auto sent = life_->named("join_sent");
    return sent.size() > sentBefore ? sent.back().load.number : 0;
  }

  // Runs the main loop until the delegate heard `name` for load `number`.
  bool waitFor(const std::string& name, uint64_t number, int seconds = 30) {
    return runEventLoopUntil(
        [&] {
          for (const LifeEvent& event : life_->named(name)) {
            if (event.load.number == number) return true;
          }
          return false;
        },
        seconds);
  }

  std::string joinPath(const std::string& gameId) const {
    return "/cn/v1.0/projects/app1/game-service/games/" + gameId + "/rooms/r1/users/u1/join";
  }

  std::shared_ptr<LifeRecorder> life_;
};

// A page that includes the bridge script: its loads come in order and carry
// the load they belong to, it says ready on its own channel, and what it writes
// to its console and the errors it does not catch reach the delegate and the log.
TEST_F(ORVQtGameLifeTest, ABridgePageLoadsSaysReadyAndItsConsoleAndErrorsReachTheHost) {
  // Console lines are logged at DEBUG.
  ORVLogger::sharedLogger().configWith(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
  const uint64_t load = startJoin("life");
  ASSERT_GT(load, 0u);
  ASSERT_TRUE(waitFor("ready", load));
  ASSERT_TRUE(waitFor("finished", load));
  const std::vector<std::string> names = life_->namesOf(load);
  // The bridge says ready while the page is parsed, before it has finished loading.
  EXPECT_EQ(names, (std::vector<std::string>{"join_sent", "started", "committed", "ready", "finished"}));
  for (const LifeEvent& event : life_->events()) {
    EXPECT_EQ(event.load.gameId, "life");
    EXPECT_EQ(event.load.roomId, "r1");
  }
  const LifeEvent started = life_->named("started").back();
  EXPECT_EQ(started.url, service_->origin() + "/games/life/index.html") << "no query in the address";

  ASSERT_TRUE(runEventLoopUntil([&] { return life_->consoleWith("life: loaded").has_value(); }));
  const ORVPageConsoleEntry loaded = life_->consoleWith("life: loaded")->console;
  EXPECT_EQ(loaded.kind, ORVPageConsoleEntry::Kind::Console);
  EXPECT_EQ(loaded.level, "log");
  EXPECT_EQ(loaded.message, R"(life: loaded {"level":1})");

  // An error thrown later, from a timer of the page.
  ASSERT_EQ(engine().setOptionWithOperationId(3, "THROW", "{}"), ORVStatusOK);
  ASSERT_TRUE(runEventLoopUntil([&] { return life_->consoleWith("thrown for THROW").has_value(); }));
  const ORVPageConsoleEntry thrown = life_->consoleWith("thrown for THROW")->console;
  EXPECT_EQ(thrown.kind, ORVPageConsoleEntry::Kind::UncaughtError);
  EXPECT_EQ(thrown.source, service_->origin() + "/games/life/index.html");
  EXPECT_GT(thrown.line, 0);
  EXPECT_GT(thrown.column, 0);

  const std::string log = logText();
  const std::string prefix = "load:" + std::to_string(load) + " ";
  EXPECT_NE(log.find(prefix + "page ready"), std::string::npos) << log;
  EXPECT_NE(log.find(prefix + R"(page console.log: life: loaded {"level":1})"), std::string::npos) << log;
  const std::string errorLine = prefix + "page error: " + thrown.message + " (" + thrown.source + ":" +
                                std::to_string(thrown.line) + ":" + std::to_string(thrown.column) + ")";
  EXPECT_NE(log.find(errorLine), std::string::npos) << errorLine << "\n" << log;
  EXPECT_NE(log.find("ORVLogger(ERROR)"), std::string::npos);
  // The lifecycle's channels are not page messages: the delegate hears only the game's own.
  EXPECT_TRUE(delegate_->messagesFor("GAME_STATE").empty());
}

// A page whose script does not parse says nothing to the host, but its
// syntax error reaches the log at ERROR and the delegate, with where it is;
// the console line before it arrives too, and the page still finishes.
TEST_F(ORVQtGameLifeTest, APageWithASyntaxErrorShowsItsErrorInTheLogAndToTheDelegate) {
  const uint64_t load = startJoin("broken");
  ASSERT_TRUE(waitFor("finished", load));
  ASSERT_TRUE(runEventLoopUntil([&] {
    for (const LifeEvent& event : life_->named("console")) {
      if (event.console.kind == ORVPageConsoleEntry::Kind::UncaughtError) return true;
    }
    return false;
  }));
  std::optional<LifeEvent> syntax;
  for (const LifeEvent& event : life_->named("console")) {
    if (event.console.kind == ORVPageConsoleEntry::Kind::UncaughtError) syntax = event;
  }
  ASSERT_TRUE(syntax);
  EXPECT_NE(syntax->console.message.find("SyntaxError"), std::string::npos) << syntax->console.message;
  EXPECT_EQ(syntax->console.source, service_->origin() + "/games/broken/index.html");
  EXPECT_GT(syntax->console.line, 0);
  EXPECT_TRUE(life_->named("ready").empty()) << "the page has no bridge script";

  ASSERT_TRUE(life_->consoleWith("broken: before the faulty script"));
  EXPECT_EQ(life_->consoleWith("broken: before the faulty script")->console.level, "info");

  const std::string log = logText();
  EXPECT_NE(log.find("load:" + std::to_string(load) + " page error: " + syntax->console.message), std::string::npos)
      << log;
  // Console lines go to the log at DEBUG: not in a log configured at INFO.
  EXPECT_EQ(log.find("before the faulty script"), std::string::npos);
}

// A join whose page cannot be reached: the load fails with the web engine's
// error, and no navigation away is reported for Chromium's own error page.
TEST_F(ORVQtGameLifeTest, APageOnAClosedPortFailsToLoadWithTheWebEnginesError) {
  const int closed = closedLoopbackPort();
  ASSERT_GT(closed, 0);
  const std::string page = "http://127.0.0.1:" + std::to_string(closed) + "/games/gone/index.html";
  ORVServiceFault answer;
  answer.body = nlohmann::json{{"code", 0}, {"msg", "ok"}, {"data", {{"joinUrl", page + "?roomId=r1"}}}}.dump();
  service_->setFault(joinPath("gone"), answer);

  const uint64_t load = startJoin("gone");
  ASSERT_TRUE(waitFor("failed", load));
  const LifeEvent failed = life_->named("failed").back();
  EXPECT_EQ(failed.url, page);
  EXPECT_FALSE(failed.failure.domain.empty());
  EXPECT_NE(failed.failure.code, 0);
  EXPECT_FALSE(failed.failure.message.empty());
  EXPECT_FALSE(failed.failure.tls);
  // The error page Chromium shows meanwhile is neither a failure nor a navigation.
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_EQ(life_->named("failed").size(), 1u);
  EXPECT_TRUE(life_->named("away").empty());
  EXPECT_NE(logText().find("load:" + std::to_string(load) + " page load failed: " + page + " (" +
                           failed.failure.domain),
            std::string::npos)
      << logText();
}

// The game's render process killed from outside: the delegate hears it once
// as its web process's end, the game counts as not shown (with the reload
// setting, the page loads again once), and a later join shows a page whose
// messages arrive.
TEST_F(ORVQtGameLifeTest, AKilledRenderProcessIsToldOnceAndTheGameCanBeShownAgain) {
  struct Case {
    const char* what;
    bool reloadSetting;
  } cases[] = {{"the game is taken down", false}, {"the page loads again", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ORVSettings::setReloadsAfterWebProcessEnd(c.reloadSetting);
    const std::set<pid_t> before = renderProcesses();
    const size_t readyBefore = delegate_->messagesFor("ready").size();
    const uint64_t load = startJoin("echo");
    ASSERT_TRUE(runEventLoopUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore; }));
    std::set<pid_t> started = renderProcesses();
    for (pid_t pid : before) started.erase(pid);
    ASSERT_EQ(started.size(), 1u) << "the game's own render process";
    ASSERT_EQ(kill(*started.begin(), SIGKILL), 0);

    ASSERT_TRUE(waitFor("process_ended", load));
    const LifeEvent ended = life_->named("process_ended").back();
    EXPECT_EQ(ended.why, ORVWebProcessEnd::Crashed);
    EXPECT_EQ(ended.flag, c.reloadSetting);
    if (c.reloadSetting) {
      // The same page in the same view, as part of the same load: it speaks again.
      ASSERT_TRUE(runEventLoopUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore + 1; }));
      EXPECT_NE(engine().webview(), nullptr);
      EXPECT_EQ(childCount(), 1);
    } else {
      ASSERT_TRUE(runEventLoopUntil([&] { return engine().webview() == nullptr && childCount() == 0; }));
      EXPECT_EQ(engine().containerView(), nullptr);
      EXPECT_EQ(engine().setOptionWithOperationId(4, "PING", "{}"), ORVStatusOK);
    }
    runEventLoopUntil([] { return false; }, 1);
    size_t endsOfLoad = 0;
    for (const LifeEvent& event : life_->named("process_ended")) endsOfLoad += event.load.number == load ? 1 : 0;
    EXPECT_EQ(endsOfLoad, 1u);
    EXPECT_NE(logText().find("load:" + std::to_string(load) + " web process ended: crashed"), std::string::npos);

    // A new join shows the game again, and it talks both ways.
    ASSERT_NO_FATAL_FAILURE(joinEcho());
    EXPECT_EQ(echoOf("AFTER", "1")["optionId"], "AFTER");
    EXPECT_EQ(childCount(), 1);
    engine().leaveGame();
    ORVSettings::setReloadsAfterWebProcessEnd(false);
  }
}

// The page's top frame asked to go to another origin: the delegate hears
// where, and that it was refused; the game page stays.
TEST_F(ORVQtGameLifeTest, ANavigationAwayIsToldWithWhereItWantedToGo) {
  const uint64_t load = startJoin("frames");
  ASSERT_TRUE(runEventLoopUntil([&] { return !delegate_->messagesFor("ready").empty(); }));
  const std::string elsewhere =
      "http://localhost:" + std::to_string(service_->port()) + "/games/frames/elsewhere.html";
  ASSERT_EQ(engine().setOptionWithOperationId(13, "GO", nlohmann::json{{"url", elsewhere + "?x=1"}}.dump()),
            ORVStatusOK);
  ASSERT_TRUE(waitFor("away", load));
  const LifeEvent away = life_->named("away").back();
  EXPECT_EQ(away.url, elsewhere);
  EXPECT_FALSE(away.flag);
  EXPECT_NE(whoHears(), "") << "the game page still speaks";
}

// With options held until ready, options set at once after the join reach
// the page after it is ready, in order; options of a game left before its page
// was ready are dropped, each with its line, and never reach a page.
TEST_F(ORVQtGameLifeTest, HeldOptionsReachThePageOnceReadyInOrderAndGoWithTheGame) {
  ORVSettings::setHoldsOptionsUntilReady(true);
  startJoin("echo");
  for (const char* id : {"FIRST", "SECOND", "THIRD"}) {
    EXPECT_EQ(engine().setOptionWithOperationId(5, id, "{}"), ORVStatusOK);
  }
  ASSERT_TRUE(runEventLoopUntil([&] { return delegate_->messagesFor("echo").size() >= 3; }));
  std::vector<std::string> order;
  for (const std::string& echo : delegate_->messagesFor("echo"))
    order.push_back(nlohmann::json::parse(echo)["optionId"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
  EXPECT_NE(logText().find("option FIRST held until the game page is ready"), std::string::npos);

  // Left before the next page was ready: the option goes with the game.
  engine().leaveGame();
  startJoin("echo");
  EXPECT_EQ(engine().setOptionWithOperationId(6, "LOST", "{}"), ORVStatusOK);
  engine().leaveGame();
  runEventLoopUntil([] { return false; }, 1);
  EXPECT_NE(logText().find("option LOST dropped: the game left"), std::string::npos) << logText();
  ASSERT_NO_FATAL_FAILURE(joinEcho());
  EXPECT_EQ(echoOf("NEXT", "2")["optionId"], "NEXT");
  for (const std::string& echo : delegate_->messagesFor("echo"))
    EXPECT_NE(nlohmann::json::parse(echo)["optionId"], "LOST") << "a dropped option reached a page";
}

}  // namespace
