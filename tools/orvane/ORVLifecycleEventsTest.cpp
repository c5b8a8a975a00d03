// The game's life as the `orvane` commands report it: the JSON line and the
// readable line of every lifecycle delegate method, the thread named with
// each, and page text that cannot break the line it is written on or reach a
// terminal as a control.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "tools/orvane/ORVEventLog.h"
#include "tools/orvane/ORVLifecycleEvents.h"
#include "tools/orvane/ORVThreadKinds.h"

namespace {

using json = nlohmann::json;

// The recorder's listener appends a copy of each event to events_, with no lock. A test therefore
// makes its calls, joins any thread it started, and only then reads events_.
class ORVLifecycleEventsTest : public ::testing::Test {
 protected:
  // The listener captures `this`, so events_ has to be built before recorder_ can report into it.
  // The tests expect the thread that builds the fixture to be reported as "main".
  ORVLifecycleEventsTest()
      : threads_(std::make_shared<ORVThreadKinds>()),
        recorder_(threads_, [this](const ORVLifecycleEvent& event) { events_.push_back(event); }) {}

  // Three distinct values, so a swapped pair shows: 2 comes out as "load 2" in the readable line
  // and as "load":2 in the JSON, "g" as gameId, "r" as roomId.
  const ORVGameLoad load_{2, "g", "r"};
  // Stays declared above recorder_: members are built in the order of declaration, and the
  // constructor passes threads_ to recorder_.
  std::shared_ptr<ORVThreadKinds> threads_;
  std::vector<ORVLifecycleEvent> events_;
  ORVLifecycleRecorder recorder_;
};

// Runs one table of calls and checks each event in three forms: its fields, its readable line and
// its JSON text. The web process's end has four rows, one for each reason it is given here, as the
// reason changes both texts.
TEST_F(ORVLifecycleEventsTest, EveryMethodIsOneNamedEventWithItsOwnMembers) {
  ORVPageLoadFailure failure;
  failure.url = "https://games.example/g/index.html";
  failure.domain = "WebKitNetworkError";
  failure.code = 1;
  failure.message = "no route";
  failure.tls = true;
  ORVPageDialog prompt;
  prompt.kind = ORVPageDialog::Kind::Prompt;
  prompt.url = "https://games.example/g/";
  prompt.message = "name?";
  prompt.defaultText = "guest";
  // Sets only level and message. The row that uses it pins what the defaults give: kind "console",
  // an empty source and zeros in the JSON, and a readable line with neither a place nor a dropped
  // count.
  ORVPageConsoleEntry logLine;
  logLine.level = "warn";
  logLine.message = "low on stars";
  ORVPageConsoleEntry uncaught;
  uncaught.kind = ORVPageConsoleEntry::Kind::UncaughtError;
  uncaught.level = "error";
  uncaught.message = "TypeError: x is undefined";
  uncaught.source = "https://games.example/g/game.js";
  uncaught.line = 12;
  uncaught.column = 7;
  uncaught.droppedBefore = 31;

  // `call` takes the delegate's base type, so each row goes through the virtual method as the
  // game's own code would, not through the recorder's type.
  struct Case {
    const char* name;
    std::function<void(ORVGameLifecycleDelegate&)> call;
    const char* members;  // the event's own members, as JSON
    const char* line;     // the readable line
  } cases[] = {
      {"join_sent", [&](auto& d) { d.gameJoinSent(load_); }, "{}", "load 2: join sent for g in room r"},
      {"join_failed", [&](auto& d) { d.gameJoinFailed(load_, R"({"state":"game_network_error"})"); },
       R"({"envelope":"{\"state\":\"game_network_error\"}"})",
       R"(load 2: join failed: {"state":"game_network_error"})"},
      {"page_load_started", [&](auto& d) { d.gamePageLoadStarted(load_, "https://games.example/g/"); },
       R"({"url":"https://games.example/g/"})", "load 2: page load started: https://games.example/g/"},
      {"page_load_committed", [&](auto& d) { d.gamePageLoadCommitted(load_, "https://games.example/g/"); },
       R"({"url":"https://games.example/g/"})", "load 2: page load committed: https://games.example/g/"},
      {"page_load_finished", [&](auto& d) { d.gamePageLoadFinished(load_, "https://games.example/g/"); },
       R"({"url":"https://games.example/g/"})", "load 2: page load finished: https://games.example/g/"},
      {"page_load_failed", [&](auto& d) { d.gamePageLoadFailed(load_, failure); },
       R"({"url":"https://games.example/g/index.html","domain":"WebKitNetworkError","code":1,)"
       R"("message":"no route","tls":true})",
       "load 2: page load failed: https://games.example/g/index.html (WebKitNetworkError 1: no route), "
       "a TLS failure"},
      {"page_ready", [&](auto& d) { d.gamePageReady(load_); }, "{}", "load 2: page ready"},
      {"web_process_ended", [&](auto& d) { d.gameWebProcessEnded(load_, ORVWebProcessEnd::Crashed, true); },
       R"({"why":"crashed","reloading":true})", "load 2: web process ended: crashed; the page loads again"},
      {"web_process_ended",
       [&](auto& d) { d.gameWebProcessEnded(load_, ORVWebProcessEnd::ExceededMemoryLimit, false); },
       R"({"why":"exceeded_memory_limit","reloading":false})",
       "load 2: web process ended: exceeded_memory_limit; the game is not shown"},
      {"web_process_ended",
       [&](auto& d) { d.gameWebProcessEnded(load_, ORVWebProcessEnd::EndedByEngine, false); },
       R"({"why":"ended_by_engine","reloading":false})",
       "load 2: web process ended: ended_by_engine; the game is not shown"},
      {"web_process_responsive", [&](auto& d) { d.gameWebProcessResponsiveChanged(load_, false); },
       R"({"responsive":false})", "load 2: web process is not responding"},
      {"web_process_responsive", [&](auto& d) { d.gameWebProcessResponsiveChanged(load_, true); },
       R"({"responsive":true})", "load 2: web process responds again"},
      {"page_navigation_away",
       [&](auto& d) { d.gamePageNavigationAway(load_, "https://ads.example/x", false); },
       R"({"url":"https://ads.example/x","followed":false})",
       "load 2: page went to https://ads.example/x: refused, the game page stays"},
      {"page_navigation_away",
       [&](auto& d) { d.gamePageNavigationAway(load_, "https://cdn.example/g", true); },
       R"({"url":"https://cdn.example/g","followed":true})",
       "load 2: page went to https://cdn.example/g: followed"},
      {"web_process_ended",
       [&](auto& d) { d.gameWebProcessEnded(load_, ORVWebProcessEnd::EngineUnusable, false); },
       R"({"why":"engine_unusable","reloading":false})",
       "load 2: web process ended: engine_unusable; the game is not shown"},
      {"page_dialog", [&](auto& d) { EXPECT_FALSE(d.gamePageDialog(load_, prompt, nullptr)); },
       R"({"kind":"prompt","url":"https://games.example/g/","message":"name?","defaultText":"guest",)"
       R"("answerAwaited":true})",
       "load 2: page prompt from https://games.example/g/: name?; answered with its default"},
      {"page_console", [&](auto& d) { d.gamePageConsole(load_, logLine); },
       R"({"kind":"console","level":"warn","message":"low on stars","source":"","line":0,"column":0,)"
       R"("droppedBefore":0})",
       "load 2: page console.warn: low on stars"},
      {"page_console", [&](auto& d) { d.gamePageConsole(load_, uncaught); },
       R"({"kind":"error","level":"error","message":"TypeError: x is undefined",)"
       R"("source":"https://games.example/g/game.js","line":12,"column":7,"droppedBefore":31})",
       "load 2: page error: TypeError: x is undefined (https://games.example/g/game.js:12:7) (31 dropped "
       "before)"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its readable line, since all rows share the checks below.
    SCOPED_TRACE(c.line);
    // Without this the events of earlier rows would stay, and both the count of one and front()
    // would be wrong from the second row on.
    events_.clear();
    c.call(recorder_);
    // An ASSERT, not an EXPECT: front() of an empty vector is undefined, so the test has to stop
    // here when a call reported nothing or more than once.
    ASSERT_EQ(events_.size(), 1u);
    const ORVLifecycleEvent& event = events_.front();
    EXPECT_EQ(event.name, c.name);
    EXPECT_EQ(event.load, load_);
    EXPECT_EQ(event.thread, "main");
    EXPECT_EQ(event.describe(), c.line);

    // The line's members in order: who it is, the event's own, the thread.
    nlohmann::ordered_json expected = {
        {"event", "lifecycle"}, {"name", c.name}, {"load", 2}, {"gameId", "g"}, {"roomId", "r"}};
    // Parsed as ordered_json to keep the keys in the order the row writes them; plain
    // nlohmann::json would sort them by name.
    nlohmann::ordered_json members = nlohmann::ordered_json::parse(c.members);
    // Assigning to a new key of an ordered_json appends it, so the row's own members land after
    // roomId.
    for (const auto& member : members.items()) expected[member.key()] = member.value();
    expected["thread"] = "main";
    // Comparing the dumped text makes the order count too. For page_ready, whose members are "{}",
    // the thread follows roomId directly.
    EXPECT_EQ(event.toJson().dump(), expected.dump());
  }
}

// Makes one call on a fresh thread, which is neither the main nor the completion thread, and one
// on the test's own thread.
TEST_F(ORVLifecycleEventsTest, EachEventNamesTheThreadItCameOn) {
  // The join comes before the next call, which fixes the order of the two events and keeps two
  // threads from touching events_ at once.
  std::thread([&] { recorder_.gameJoinFailed({1, "", ""}, "{}"); }).join();
  recorder_.gamePageReady({1, "", ""});
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].thread, "other");
  EXPECT_EQ(events_[1].thread, "main");
  // A load without game or room still names both members.
  EXPECT_EQ(events_[1].toJson().dump(),
            R"({"event":"lifecycle","name":"page_ready","load":1,"gameId":"","roomId":"","thread":"main"})");
  EXPECT_EQ(events_[0].describe(), "load 1: join failed: {}");
}

// Takes hostile page text along both ways out: through ORVEventLog into a file and back through a
// JSON parser, then through describe() as a terminal would get it.
TEST_F(ORVLifecycleEventsTest, PageTextStaysOnOneLineOfTheEventStreamAndALongMessageIsCutWhole) {
  FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ORVEventLog log(out, false);
  ORVPageConsoleEntry entry;
  entry.level = "log";
  // Holds a newline, which would split the line, a terminal colour sequence, and the byte 0xFF,
  // which cannot occur in UTF-8. nlohmann's default dump() throws on such a byte, so it has to be
  // replaced on the way to the file.
  entry.message = std::string("two\nlines \x1b[31m and a stray byte \xff");
  recorder_.gamePageConsole(load_, entry);
  ASSERT_EQ(events_.size(), 1u);
  log.write(events_.front().toJson());
  // C requires a flush or a repositioning between writing a stream and reading it; this does both
  // and goes back to the start.
  std::rewind(out);
  std::string written;
  // `c` is an int so that EOF stays distinct from a byte 0xFF.
  for (int c = std::fgetc(out); c != EOF; c = std::fgetc(out)) written += static_cast<char>(c);
  std::fclose(out);
  // The first newline is also the last character, so the message's own newline was written as an
  // escape.
  ASSERT_EQ(written.find('\n'), written.size() - 1) << written;
  json line = json::parse(written);
  // Parsing gives the newline and the escape character back unchanged; only the stray byte
  // differs, now U+FFFD, the replacement character, in its three UTF-8 bytes.
  EXPECT_EQ(line["message"], "two\nlines \x1b[31m and a stray byte \xEF\xBF\xBD");
  EXPECT_EQ(log.count("lifecycle"), 1u);
  // The readable line, printed to a terminal, shows the controls as escapes.
  entry.message = "two\nlines \x1b[31m\x7f \xC2\x9b and \xE2\x80\xA8 but caf\xC3\xA9 stays";
  events_.clear();
  recorder_.gamePageConsole(load_, entry);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(
      events_.front().describe(),
      "load 2: page console.log: two\\x0alines \\x1b[31m\\x7f \\u009b and \\u2028 but caf\xC3\xA9 stays");

  // The readable line shows the start of a long message, never half a character.
  entry.message = std::string(399, 'a') + "\xC3\xA9" + std::string(100, 'b');
  events_.clear();
  recorder_.gamePageConsole(load_, entry);
  ASSERT_EQ(events_.size(), 1u);
  // The message has 399 + 2 + 100 = 501 bytes, with é in bytes 400 and 401. The line ends after
  // the 399 letters: é is dropped whole, not cut between its bytes.
  EXPECT_EQ(events_.front().describe(), "load 2: page console.log: " + std::string(399, 'a') + "...");
}

}  // namespace
