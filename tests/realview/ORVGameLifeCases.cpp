// The game's life end to end in a real web view of either toolkit: a game
// joined at the reference service tells the host's lifecycle delegate and the
// log how its page loads, says ready, what its console and its errors say,
// when its web process is killed, where it tries to go, and the options held
// until it is ready. Each toolkit's test program instantiates these cases.
#include "tests/realview/ORVGameLifeCases.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ORVTestPorts.h"

namespace orvtest {

// A page that includes the bridge script: its loads come in order and carry
// the load they belong to, it says ready on its own channel, and what it writes
// to its console and the errors it does not catch reach the delegate and the log.
TEST_P(ORVGameLifeTest, ABridgePageLoadsSaysReadyAndItsConsoleAndErrorsReachTheHost) {
  // Console lines are logged at DEBUG.
  ORVLogger::sharedLogger().configWith(
      std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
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

  ASSERT_TRUE(runUntil([&] { return life_->consoleWith("life: loaded").has_value(); }));
  const ORVPageConsoleEntry loaded = life_->consoleWith("life: loaded")->console;
  EXPECT_EQ(loaded.kind, ORVPageConsoleEntry::Kind::Console);
  EXPECT_EQ(loaded.level, "log");
  EXPECT_EQ(loaded.message, R"(life: loaded {"level":1})");

  // An error thrown later, from a timer of the page.
  ASSERT_EQ(engine().setOptionWithOperationId(3, "THROW", "{}"), ORVStatusOK);
  ASSERT_TRUE(runUntil([&] { return life_->consoleWith("thrown for THROW").has_value(); }));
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

// A set-option whose script fails in the page (here the page took its
// notifyMessage away) is logged at ERROR with the engine's words for it, and
// the failure is an error event of the page that the delegate hears too.
TEST_P(ORVGameLifeTest, ASetOptionThatFailsInThePageIsLoggedAndHeardAsThePagesError) {
  const uint64_t load = startJoin("life");
  ASSERT_GT(load, 0u);
  ASSERT_TRUE(waitFor("ready", load));
  ASSERT_EQ(engine().setOptionWithOperationId(1, "UNHOOK", "{}"), ORVStatusOK);
  ASSERT_TRUE(runUntil([&] { return !delegate_->messagesFor("unhooked").empty(); }));
  const size_t errorsBefore = life_->named("console").size();
  ASSERT_EQ(engine().setOptionWithOperationId(2, "AFTER", "{\"n\":2}"), ORVStatusOK);
  ASSERT_TRUE(
      runUntil([&] { return logText().find("setOptionWithOperationId_block_invoke") != std::string::npos; }));
  const std::string log = logText();
  const size_t at = log.find("setOptionWithOperationId_block_invoke");
  const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  const std::string failure = log.substr(start, log.find('\n', at) - start);
  EXPECT_EQ(failure.rfind("ORVLogger(ERROR) ", 0), 0u) << failure;
  EXPECT_NE(failure.find("TypeError"), std::string::npos) << failure;
  EXPECT_NE(failure.find("notifyMessage"), std::string::npos) << failure;
  ASSERT_TRUE(runUntil([&] {
    const std::vector<LifeEvent> console = life_->named("console");
    return std::any_of(
        console.begin() + static_cast<std::ptrdiff_t>(errorsBefore), console.end(),
        [](const LifeEvent& e) { return e.console.kind == ORVPageConsoleEntry::Kind::UncaughtError; });
  })) << "the page's error event did not reach the delegate";
  EXPECT_TRUE(delegate_->messagesFor("echo").empty()) << "the option reached a page without notifyMessage";
}

// A page whose script does not parse says nothing to the host, but its
// syntax error reaches the log at ERROR and the delegate, with where it is;
// the console line before it arrives too, and the page still finishes.
TEST_P(ORVGameLifeTest, APageWithASyntaxErrorShowsItsErrorInTheLogAndToTheDelegate) {
  const uint64_t load = startJoin("broken");
  ASSERT_TRUE(waitFor("finished", load));
  ASSERT_TRUE(runUntil([&] {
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
  EXPECT_NE(log.find("load:" + std::to_string(load) + " page error: " + syntax->console.message),
            std::string::npos)
      << log;
  // Console lines go to the log at DEBUG: not in a log configured at INFO.
  EXPECT_EQ(log.find("before the faulty script"), std::string::npos);
}

// A join whose page cannot be reached: the load fails with the web engine's
// error, and no navigation away is reported for the web engine's own error page.
TEST_P(ORVGameLifeTest, APageOnAClosedPortFailsToLoadWithTheWebEnginesError) {
  const int closed = closedLoopbackPort();
  ASSERT_GT(closed, 0);
  const std::string page = "http://127.0.0.1:" + std::to_string(closed) + "/games/gone/index.html";
  ORVServiceFault answer;
  answer.body =
      nlohmann::json{{"code", 0}, {"msg", "ok"}, {"data", {{"joinUrl", page + "?roomId=r1"}}}}.dump();
  service_->setFault(joinPath("gone"), answer);

  const uint64_t load = startJoin("gone");
  ASSERT_TRUE(waitFor("failed", load));
  const LifeEvent failed = life_->named("failed").back();
  EXPECT_EQ(failed.url, page);
  EXPECT_FALSE(failed.failure.domain.empty());
  EXPECT_NE(failed.failure.code, 0);
  EXPECT_FALSE(failed.failure.message.empty());
  EXPECT_FALSE(failed.failure.tls);
  // The error page the web engine shows meanwhile is neither a failure nor a navigation.
  runUntil([] { return false; }, 1);
  EXPECT_EQ(life_->named("failed").size(), 1u);
  EXPECT_TRUE(life_->named("away").empty());
  EXPECT_NE(logText().find("load:" + std::to_string(load) + " page load failed: " + page + " (" +
                           failed.failure.domain),
            std::string::npos)
      << logText();
}

// The game's web process (Chromium's render process) killed from outside: the delegate hears it once,
// the game counts as not shown (with the reload setting, the page loads again
// once), and a later join shows a page whose messages arrive.
TEST_P(ORVGameLifeTest, AKilledWebProcessIsToldOnceAndTheGameCanBeShownAgain) {
  struct Case {
    const char* what;
    bool reloadSetting;
  } cases[] = {{"the game is taken down", false}, {"the page loads again", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ORVSettings::setReloadsAfterWebProcessEnd(c.reloadSetting);
    const std::set<pid_t> before = toolkit().pageProcesses();
    const size_t readyBefore = delegate_->messagesFor("ready").size();
    const uint64_t load = startJoin("echo");
    ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore; }));
    std::set<pid_t> started = toolkit().pageProcesses();
    for (pid_t pid : before) started.erase(pid);
    ASSERT_EQ(started.size(), 1u) << "the game's own web process";
    ASSERT_EQ(kill(*started.begin(), SIGKILL), 0);

    ASSERT_TRUE(waitFor("process_ended", load));
    const LifeEvent ended = life_->named("process_ended").back();
    EXPECT_EQ(ended.why, ORVWebProcessEnd::Crashed);
    EXPECT_EQ(ended.flag, c.reloadSetting);
    if (c.reloadSetting) {
      // The same page in the same view, as part of the same load: it speaks again.
      ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("ready").size() > readyBefore + 1; }));
      EXPECT_NE(engine().webview(), nullptr);
      EXPECT_EQ(childCount(), 1);
    } else {
      ASSERT_TRUE(runUntil([&] { return engine().webview() == nullptr && childCount() == 0; }));
      EXPECT_EQ(engine().containerView(), nullptr);
      EXPECT_EQ(engine().setOptionWithOperationId(4, "PING", "{}"), ORVStatusOK);
    }
    runUntil([] { return false; }, 1);
    size_t endsOfLoad = 0;
    for (const LifeEvent& event : life_->named("process_ended"))
      endsOfLoad += event.load.number == load ? 1 : 0;
    EXPECT_EQ(endsOfLoad, 1u);
    EXPECT_NE(logText().find("load:" + std::to_string(load) + " web process ended: crashed"),
              std::string::npos);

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
TEST_P(ORVGameLifeTest, ANavigationAwayIsToldWithWhereItWantedToGo) {
  const uint64_t load = startJoin("frames");
  ASSERT_TRUE(runUntil([&] { return !delegate_->messagesFor("ready").empty(); }));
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
TEST_P(ORVGameLifeTest, HeldOptionsReachThePageOnceReadyInOrderAndGoWithTheGame) {
  ORVSettings::setHoldsOptionsUntilReady(true);
  startJoin("echo");
  for (const char* id : {"FIRST", "SECOND", "THIRD"}) {
    EXPECT_EQ(engine().setOptionWithOperationId(5, id, "{}"), ORVStatusOK);
  }
  ASSERT_TRUE(runUntil([&] { return delegate_->messagesFor("echo").size() >= 3; }));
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
  runUntil([] { return false; }, 1);
  EXPECT_NE(logText().find("option LOST dropped: the game left"), std::string::npos) << logText();
  ASSERT_NO_FATAL_FAILURE(joinEcho());
  EXPECT_EQ(echoOf("NEXT", "2")["optionId"], "NEXT");
  for (const std::string& echo : delegate_->messagesFor("echo"))
    EXPECT_NE(nlohmann::json::parse(echo)["optionId"], "LOST") << "a dropped option reached a page";
}

}  // namespace orvtest
