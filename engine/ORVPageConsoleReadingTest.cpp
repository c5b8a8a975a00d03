// The game page's console channel: entries reach the lifecycle delegate and
// the log, malformed ones are refused, texts are cut on the host's side, and
// entries beyond the rate are counted and told with the next one that passes.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/ORVShownGameTestSupport.h"

namespace {

// Posts bodies to a shown page's console channel and follows them to the two places where they
// come out: the lifecycle delegate's entries and the log. The tests cover what is accepted or
// refused, what the rate lets through and where texts are cut; the last one exercises the rate
// window by itself, with times it makes up. lifeLines() hands out a line once, so its reads must
// stay in step with the posts, whereas lifecycle_->entries() keeps growing until it is cleared.
class ORVShownGameConsoleTest : public ORVShownGameTestBase {};

TEST_F(ORVShownGameConsoleTest, ConsoleEntriesReachTheDelegateAndTheLogAndMalformedOnesAreRefused) {
  // Console lines are logged at DEBUG, so that level must be on before the posts; uncaught errors
  // go out at ERROR.
  logDebug();
  auto webView = showPage();
  using Kind = ORVPageConsoleEntry::Kind;
  // In the last row, unusable optional members do not refuse the entry: a numeric source is left
  // empty, and line -3 and column 1.5e300 read as 0, which the log shows as (:0:0).
  struct Case {
    const char* what;
    nlohmann::json body;
    Kind kind;
    std::string level, message, source;
    int64_t line, column;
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
  std::vector<ORVPageConsoleEntry> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(webView->postMessageJson("orvaneJSBridge_console", c.body.dump()));
    EXPECT_EQ(lifeLines(), std::vector<std::string>{c.logged});
    auto entries = lifecycle_->entries();
    // Entries pile up over the cases: expected holds those of the earlier cases, so one post must
    // add exactly one.
    ASSERT_EQ(entries.size(), expected.size() + 1);
    const ORVPageConsoleEntry& e = entries.back();
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.level, c.level);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.source, c.source);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.column, c.column);
    EXPECT_EQ(e.droppedBefore, 0u);
    expected.push_back(e);
  }
  for (const auto& e : lifecycle_->events()) EXPECT_EQ(e.load, load(1));

  // The bodies fail in the order in which the rules are tested: object, kind, level, message.
  struct Malformed {
    const char* what;
    std::string body;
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
    // True here means that the post reached the channel, not that its entry was accepted.
    ASSERT_TRUE(webView->postMessageJson("orvaneJSBridge_console", m.body));
    EXPECT_EQ(lifeLines(), std::vector<std::string>{"ERROR load:1 page console entry refused: " + m.why});
  }
  // A post with no body at all is refused with the same words as one whose body is not an object.
  EXPECT_TRUE(webView->postMessage("orvaneJSBridge_console", std::nullopt));
  EXPECT_EQ(lifeLines(),
            std::vector<std::string>{"ERROR load:1 page console entry refused: its body is not an object"});
  EXPECT_EQ(lifecycle_->entries().size(), expected.size());
  EXPECT_TRUE(delegate_->messages().empty());
}

// With a rate of 3, a to c fill the window opened at 1000, and d, e and f are dropped, f because
// 1999 is only 999 ms later. At 2000 a full second has passed: g opens a new window and carries
// the count 3, and h, passing next, carries 0.
TEST_F(ORVShownGameConsoleTest, ConsoleEntriesBeyondTheRateAreCountedAndToldWithTheNextOneThatPasses) {
  logDebug();
  // The clock below reads this by reference, so an assignment moves the console's time; atomic
  // because the clock may be asked on any thread.
  std::atomic<int64_t> millis{0};
  orv::setPageConsoleClock(
      [&] { return ORVSteadyClock::time_point(std::chrono::milliseconds(millis.load())); });
  ASSERT_TRUE(ORVSettings::setPageConsoleRate(3));
  auto webView = showPage();
  auto post = [&](const std::string& message) {
    EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_console", consoleBody("log", message)));
  };
  millis = 1000;
  for (const char* m : {"a", "b", "c", "d", "e"}) post(m);  // d and e go beyond the window's three
  millis = 1999;
  post("f");  // the same window
  EXPECT_EQ(lifeLines(),
            (std::vector<std::string>{"DEBUG load:1 page console.log: a", "DEBUG load:1 page console.log: b",
                                      "DEBUG load:1 page console.log: c"}));
  millis = 2000;  // a new window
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
  // Ten refused posts and then i make eleven against a rate of 3: the first three are told, the
  // other 8 are dropped.
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_console", consoleBody("log", "x"), {false, ""}));
    EXPECT_TRUE(webView->postMessageJson("orvaneJSBridge_console", "{}"));
  }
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
  post("j");
  EXPECT_EQ(lifeLines(),
            (std::vector<std::string>{"WARN load:1 page console: 8 entries dropped beyond 3 a second",
                                      "DEBUG load:1 page console.log: j"}));
  // No refused post became an entry and i was dropped, so only j joins the five from before.
  entries = lifecycle_->entries();
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries.back().message, "j");
  EXPECT_EQ(entries.back().droppedBefore, 8u) << "every post dropped since h";
}

// A page can post to the console channel directly, past the page-side
// script's cut: the host cuts every text of an entry to the same 2,000 UTF-16
// code units, at a character boundary, before it logs or tells it.
TEST_F(ORVShownGameConsoleTest, EveryConsoleEntrysTextsAreCutOnTheHostsSide) {
  logDebug();
  auto webView = showPage();
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  const std::string han = "\xe4\xb8\xad";        // one
  auto times = [](const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += text;
    return out;
  };
  // The limit counts UTF-16 units, not bytes: 2,000 units are 6,000 bytes of the three-byte
  // character but only 1,000 emoji. After a leading a, 999 emoji bring the count to 1,999; the
  // next would make it 2,001, so it is left out whole.
  struct Case {
    const char* what;
    std::string text;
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
    // Empties the recorded entries, so that the one found below belongs to this case.
    lifecycle_->clear();
    // The same text serves as message and as source. It holds no ? or #, so only the cut can
    // shorten the source, and one kept value fits both.
    const std::string body = nlohmann::json{{"kind", "error"},  {"level", "error"}, {"message", c.text},
                                            {"source", c.text}, {"line", 1},        {"column", 2}}
                                 .dump();
    ASSERT_TRUE(webView->postMessageJson("orvaneJSBridge_console", body));
    auto entries = lifecycle_->entries();
    ASSERT_EQ(entries.size(), 1u);
    // Compared with == inside EXPECT_TRUE so that a failure prints a size, not the whole of a text
    // that may be 4 MiB long.
    EXPECT_TRUE(entries[0].message == c.kept) << entries[0].message.size() << " bytes";
    EXPECT_TRUE(entries[0].source == c.kept) << entries[0].source.size() << " bytes";
    EXPECT_TRUE(lifeLines() ==
                std::vector<std::string>{"ERROR load:1 page error: " + c.kept + " (" + c.kept + ":1:2)"});
  }
}

// The rate is 2. The first window opens at 500, so 1499 is still inside it and is dropped; 1500
// opens the next one and is told 1. The two drops at 2499 are told at 9000, however long the gap.
// 8000 lies before the start of the window opened at 9000, so it opens one as well.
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
    // No row expects 99, so a pass that left the count unwritten would show.
    uint64_t dropped = 99;
    EXPECT_EQ(window.admit(at(s.ms), 2, dropped), s.passes);
    // A refused entry leaves the out value alone, so the 0 in those rows is not compared.
    if (s.passes) {
      EXPECT_EQ(dropped, s.droppedBefore);
    }
  }
  // The window opened at 8000 has already passed one entry, so at rate 1 another at 8000 would be
  // refused; it passes below only because reset() cleared the window.
  window.reset();
  uint64_t dropped = 99;
  EXPECT_TRUE(window.admit(at(8000), 1, dropped));
  EXPECT_EQ(dropped, 0u);
}

}  // namespace
