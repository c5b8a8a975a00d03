// `orvane host` end to end: scripts of host calls run by the real command
// against the reference game service on loopback, with the real HTTP client,
// a private file keychain and the logger, and the in-memory web view acting
// as the page. Each test reads back the events file and what the service saw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/orvane/ORVCommandProcess.h"
#include "tests/support/ORVTestFolder.h"
#include "tools/service/ORVGameService.h"

namespace {

using json = nlohmann::json;

// The one token the service is set to accept. setupLine() hands it to the engine as naloToken, so
// a test that wants a refusal has to switch to another token with renewToken.
constexpr const char* kToken = orvtest::kCanary;

// Holds one service per test, living in the test process, while runOrvane() runs the command
// against it. A test builds a script of JSON lines, usually by adding to joined(), passes it to
// host(), then filters the returned events with the static helpers and asks service_ what arrived
// over HTTP. The helpers keep the order of the events file, so a comparison of whole lists also
// checks the order.
class ORVHostCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-host");
    // Stops here when no folder was made: with an empty dir_ the paths below would begin at the
    // root of the file system. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_FALSE(dir_.empty());
    std::filesystem::create_directories(dir_ + "/games/g1");
    // The temporary stream is destroyed at the end of this statement, so the page is written out
    // and closed before the service starts.
    std::ofstream(dir_ + "/games/g1/index.html") << "<html><body>g1</body></html>";
    ORVGameServiceConfig config;
    config.gamesDirectory = dir_ + "/games";
    config.tokens = {kToken};
    config.printAddress = false;
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
  }

  void TearDown() override {
    // service_ is still null when SetUp stopped at its first assertion, and TearDown runs even
    // then. The service stops before its games directory is removed along with dir_.
    if (service_) service_->stop();
    orvtest::removeTestFolder(dir_);
  }

  std::vector<std::string> flags() const {
    // Each value has to follow its flag directly, and "--app-id" has to come right after the
    // keychain pair: the keychain test overwrites the element after "--keychain-dir", and later
    // erases everything from that flag up to "--app-id".
    return {"host",
            "--events",
            dir_ + "/events.jsonl",
            "--test-endpoint",
            service_->origin(),
            "--keychain-dir",
            dir_ + "/keychain",
            "--app-id",
            "com.orvane.hosttest"};
  }

  // Runs `orvane host` on `lines` and answers the events it wrote; it must
  // exit with `exitCode` (1 when the script writes an error event on purpose).
  std::vector<json> host(const std::vector<std::string>& lines, int exitCode = 0) {
    std::string input;
    // The last line gets its newline too, so the input ends after a complete command.
    for (const std::string& line : lines) input += line + "\n";
    // Kept in the member so that a test can still look at standard output and standard error after
    // host() has returned the events.
    run_ = runOrvane(flags(), input, dir_);
    // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a wrong exit code the events are still read, and the test's own checks then show how
    // far the script came.
    EXPECT_EQ(run_.exitCode, exitCode) << run_.err;
    return readJsonLines(dir_ + "/events.jsonl");
  }

  // `delegate` and `lifecycle` say which of the two delegates the context starts with; a script
  // can change both later with a "set" command on the context record. The log file goes into the
  // test's folder and is removed with it.
  std::string setupLine(bool delegate = true, bool lifecycle = false) const {
    json context = {{"appId", "app1"},        {"uid", "host-1"},
                    {"naloToken", kToken},    {"delegate", delegate},
                    {"lifecycle", lifecycle}, {"logconfig", {{"filePath", dir_ + "/host.log"}}}};
    // dump() without an indent writes no line breaks, and escapes those inside strings, so the
    // command stays on one line of the script.
    return json({{"cmd", "setup"}, {"context", context}}).dump();
  }

  // Set-up, the switch to the test endpoint, and a join of `gameId` shown in
  // the host's container (the web view's create and load).
  std::vector<std::string> joined(const std::string& gameId = "g1", bool delegate = true,
                                  bool lifecycle = false) const {
    // Tests depend on the places of these four lines: one replaces the last, another leaves out
    // the first. The endpoint switch comes before the load so that the join goes to the local
    // service. The closing waitFor holds the script until the two web view events, create and
    // load, are written, so that a post added after it finds a page.
    return {setupLine(delegate, lifecycle),
            R"({"cmd":"setOption","operationId":1,"optionId":"set_game_center_test_env","args":"true"})",
            json({{"cmd", "load"},
                  {"options", {{"gameId", gameId}, {"roomId", "r1"}, {"userId", "u1"}, {"role", "player"}}},
                  {"view", true}})
                .dump(),
            R"({"cmd":"waitFor","event":"webview","count":2})"};
  }

  static std::vector<json> named(const std::vector<json>& events, const std::string& name) {
    std::vector<json> found;
    for (const json& event : events) {
      // value() with a default passes over an event without an "event" member, where a plain
      // lookup on a const object requires the key to be there.
      if (event.value("event", "") == name) found.push_back(event);
    }
    return found;
  }

  // The lifecycle events named `name`, without their "event" and "name" members.
  static std::vector<json> lifecycle(const std::vector<json>& events, const std::string& name) {
    std::vector<json> found;
    // Iterates by value, since the two members are erased from the copy; the caller's events stay
    // whole for the other helpers.
    for (json event : named(events, "lifecycle")) {
      if (event.value("name", "") != name) continue;
      event.erase("event");
      event.erase("name");
      found.push_back(event);
    }
    return found;
  }

  static std::vector<json> statuses(const std::vector<json>& events) {
    std::vector<json> found;
    // The braces make a two-element JSON array, for instance ["setup",0], and the expected lists
    // in the tests are built in the same form. Both members have to be present, because operator[]
    // on a const json does not add a key.
    for (const json& event : named(events, "status")) found.push_back({event["cmd"], event["status"]});
    return found;
  }

  static std::vector<json> webview(const std::vector<json>& events, const std::string& op) {
    std::vector<json> found;
    for (const json& event : named(events, "webview")) {
      if (event["op"] == op) found.push_back(event);
    }
    return found;
  }

  // Answers the first event of that name with this operationId, or a null json if there is none.
  // Reading ["result"] from that null gives null again, which is unequal to true or false, so an
  // absent verdict fails the caller's expectation.
  static json resultFor(const std::vector<json>& events, const std::string& name, int64_t operationId) {
    for (const json& event : named(events, name)) {
      if (event["operationId"] == operationId) return event;
    }
    return json();
  }

  // The messages in the order they were written. Tests compare the whole list, so an unexpected
  // extra error fails them as well as an absent one.
  static std::vector<std::string> errors(const std::vector<json>& events) {
    std::vector<std::string> found;
    for (const json& event : named(events, "error")) found.push_back(event["message"]);
    return found;
  }

  std::string dir_;
  std::unique_ptr<ORVGameService> service_;
  // The latest run stored by host() or by the keychain test. Tests that loop over cases keep their
  // runs in a local variable instead.
  ORVCommandRun run_;
};

// Of the six posts only SCORE and NESTED have a string key, an object as jsonObject and the page's
// default channel. The other four each break one of these conditions: a body that is plain text,
// the number 7 as key, an array as jsonObject, and another channel.
TEST_F(ORVHostCommandTest, AJoinShowsTheServicesPageAndItsMessagesReachTheDelegateOnTheMainThread) {
  std::vector<std::string> script = joined();
  script.insert(script.end(),
                {
                    R"({"cmd":"post","body":{"key":"SCORE","jsonObject":{"score":3}}})",
                    R"({"cmd":"post","body":"just text"})",
                    R"({"cmd":"post","body":{"key":7,"jsonObject":{}}})",
                    R"({"cmd":"post","body":{"key":"LIST","jsonObject":[1,2]}})",
                    R"({"cmd":"post","name":"otherChannel","body":{"key":"X","jsonObject":{}}})",
                    R"({"cmd":"post","body":{"key":"NESTED","jsonObject":{"a":{"b":[1,"two",null]}}}})",
                    R"({"cmd":"resize","width":320,"height":480})",
                });
  // The post to a channel the page has no handler for is an error event: the run exits 1.
  std::vector<json> events = host(script, 1);

  // Calls into the engine write a status event; post, resize and waitFor do not, so the longer
  // script still gives three entries.
  EXPECT_EQ(statuses(events), (std::vector<json>{{"setup", 0}, {"setOption", 0}, {"load", 0}}));
  std::vector<json> created = webview(events, "create");
  ASSERT_EQ(created.size(), 1u);
  // The container starts at 800 by 600, and the web view is created at that size. The resize at
  // the end of the script shows up as a separate "frame" event, checked below.
  EXPECT_EQ(created[0]["frame"], json::parse("[0,0,800,600]"));
  std::vector<json> loads = webview(events, "load");
  ASSERT_EQ(loads.size(), 1u);
  std::string url = loads[0]["url"];
  // rfind with position 0 can match only at the start of the string, so this is a test for a
  // prefix.
  EXPECT_EQ(url.rfind(service_->origin() + "/games/g1/index.html?", 0), 0u) << url;
  // The script's JSON object is dumped with its keys sorted, which puts role before roomId. The
  // order roomId, userId, role in the address is therefore the engine's own.
  EXPECT_NE(url.find("roomId=r1&userId=u1&role=player"), std::string::npos) << url;

  std::vector<ORVServiceEvent> joins = service_->events();
  ASSERT_EQ(joins.size(), 1u);
  EXPECT_EQ(joins[0].kind, "join");
  EXPECT_EQ(joins[0].uid, "host-1");
  EXPECT_EQ(joins[0].gameId, "g1");

  // Only the two well-formed messages arrive, as compact JSON, on the main thread.
  std::vector<json> messages = named(events, "onMessage");
  // Fatal, because the lines below index the first two messages. The same pattern guards the other
  // indexed lists in these tests.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(
      messages[0],
      json({{"event", "onMessage"}, {"key", "SCORE"}, {"message", R"({"score":3})"}, {"thread", "main"}}));
  EXPECT_EQ(messages[1]["key"], "NESTED");
  // The message is a string holding JSON text, not a nested object, so it is compared as text: a
  // space or a changed null inside it would fail here.
  EXPECT_EQ(messages[1]["message"], R"({"a":{"b":[1,"two",null]}})");
  EXPECT_EQ(messages[1]["thread"], "main");
  EXPECT_EQ(errors(events),
            (std::vector<std::string>{"the page has no handler for the channel \"otherChannel\""}));

  // The container's new bounds move the web view.
  std::vector<json> frames = webview(events, "frame");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0]["frame"], json::parse("[0,0,320,480]"));

  // The events file and the logger's standard output never mix.
  EXPECT_NE(run_.out.find("ORVLogger(INFO)"), std::string::npos);
  // Messages refused for their form write no error event, as the exact list above shows. What
  // remains of the numeric key is this line in the log.
  EXPECT_NE(run_.out.find("key is nil, or key is not a string"), std::string::npos);
  EXPECT_EQ(run_.out.find("\"event\":"), std::string::npos);
}

// The script waits for both verdicts before it renews the token, so the first two requests are
// answered under the accepted token and only the third gift meets the refusal. The counts of
// waitFor run from the start of the run: the second wait asks for 3, two earlier results and one
// new.
TEST_F(ORVHostCommandTest, GiftsAndCommentsReachTheServiceAndTheVerdictComesOnTheTransportThread) {
  std::vector<std::string> script = joined();
  script.insert(
      script.end(),
      {
          R"({"cmd":"setOption","operationId":7,"optionId":"SEND_GIFT","args":{"gift":"rose","count":2}})",
          R"({"cmd":"setOption","operationId":-9,"optionId":"SEND_BARRAGE","args":"{\"text\":\"hi there\"}"})",
          R"({"cmd":"waitFor","event":"onSetOptionResult","count":2})",
          json({{"cmd", "renewToken"}, {"token", orvtest::canaryToken("-refused")}}).dump(),
          R"({"cmd":"setOption","operationId":8,"optionId":"SEND_GIFT","args":{"gift":"rose"}})",
          R"({"cmd":"waitFor","event":"onSetOptionResult","count":3})",
      });
  std::vector<json> events = host(script);

  // Compares the whole event, so an added or lost member fails too. A success carries a null
  // reason.
  EXPECT_EQ(resultFor(events, "onSetOptionResult", 7), json({{"event", "onSetOptionResult"},
                                                             {"operationId", 7},
                                                             {"optionId", "SEND_GIFT"},
                                                             {"result", true},
                                                             {"reason", nullptr},
                                                             {"thread", "completion"}}));
  // A negative operationId comes back unchanged. This call also gave its args as a string of JSON
  // text, where the gift gave an object; the bodies checked below show that both forms reach the
  // service as objects.
  json barrage = resultFor(events, "onSetOptionResult", -9);
  EXPECT_EQ(barrage["optionId"], "SEND_BARRAGE");
  EXPECT_EQ(barrage["result"], true);
  EXPECT_EQ(barrage["thread"], "completion");

  // A token the service does not accept: refused, with the service's code in the envelope.
  json refused = resultFor(events, "onSetOptionResult", 8);
  EXPECT_EQ(refused["result"], false);
  EXPECT_EQ(refused["thread"], "completion");
  // The reason is itself JSON text inside a string and needs a second parse. The default "null"
  // keeps the parse valid if the member is absent, and the checks below then fail on a null
  // envelope.
  json envelope = json::parse(refused.value("reason", "null"));
  EXPECT_EQ(envelope["state"], "game_platform_error");
  EXPECT_EQ(envelope["data"]["code"], ORVServiceCodeBadToken);

  // The two requests are in flight together: the service may see them in either order.
  std::vector<ORVServiceEvent> room = service_->eventsForRoom("r1");
  // Three and not four: the gift sent with the refused token leaves no event in the room.
  ASSERT_EQ(room.size(), 3u);  // the join, the gift and the comment
  std::map<std::string, ORVServiceEvent> byKind;
  // Keying by kind removes the dependence on arrival order. It works because the three kinds
  // differ; a second gift in this room would overwrite the first.
  for (const ORVServiceEvent& event : room) byKind[event.kind] = event;
  // The script wrote gift before count, but the body arrives with its keys sorted. The operationId
  // below arrives as a string, "7" for the number 7.
  EXPECT_EQ(byKind["gift"].body, R"({"count":2,"gift":"rose"})");
  EXPECT_EQ(byKind["gift"].operationId, "7");
  EXPECT_EQ(byKind["barrage"].body, R"({"text":"hi there"})");
  EXPECT_EQ(byKind["barrage"].operationId, "-9");
  // The refused gift still answered 0. The status tells that the call was taken up; the service's
  // refusal comes later, through onSetOptionResult.
  EXPECT_EQ(statuses(events).back(), json({"setOption", 0}));
}

TEST_F(ORVHostCommandTest, OptionsGoIntoThePageOrToTheServiceAndRefusedOnesAnswerTheirStatus) {
  std::vector<std::string> script = joined();
  script.insert(
      script.end(),
      {
          R"({"cmd":"setOption","operationId":2,"optionId":"SET_THEME","args":{"theme":"day"}})",
          R"({"cmd":"setOption","operationId":3,"optionId":"PAUSE"})",
          R"({"cmd":"setOption","operationId":4,"optionId":"SET_THEME","args":"day"})",
          R"({"cmd":"getOption","operationId":5,"optionId":"SEND_GIFT","args":"{}"})",
          R"({"cmd":"getOption","operationId":6,"optionId":"GET_GAME_LIST","args":"page one"})",
          R"({"cmd":"getOption","operationId":7,"optionId":"GET_GAME_LIST","args":{"page":1,"limit":5,"language":"en"}})",
          R"({"cmd":"waitFor","event":"onGetOptionResult"})",
          R"({"cmd":"failNextEval","error":"the page threw boom"})",
          R"({"cmd":"setOption","operationId":8,"optionId":"RESTART","args":{}})",
          R"({"cmd":"wait","ms":50})",
      });
  std::vector<json> events = host(script);

  // After the first three, in script order: SET_THEME with an object and PAUSE without args answer
  // 0, and SET_THEME with the bare text day answers -1. Asking getOption for SEND_GIFT answers -2,
  // GET_GAME_LIST with plain text -1 and with an object 0. RESTART answers 0 although its
  // evaluation is made to fail.
  EXPECT_EQ(statuses(events), (std::vector<json>{{"setup", 0},
                                                 {"setOption", 0},
                                                 {"load", 0},
                                                 {"setOption", 0},
                                                 {"setOption", 0},
                                                 {"setOption", -1},
                                                 {"getOption", -2},
                                                 {"getOption", -1},
                                                 {"getOption", 0},
                                                 {"setOption", 0}}));
  std::vector<std::string> scripts;
  for (const json& event : webview(events, "evaluate")) scripts.push_back(event["script"]);
  // The refused SET_THEME leaves no script. PAUSE had no args, so nothing follows its comma;
  // JavaScript allows a trailing comma in a call, and the page's function gets one argument.
  // RESTART is listed because the event records the request to evaluate, whatever comes of it.
  EXPECT_EQ(scripts, (std::vector<std::string>{R"(window.notifyMessage("SET_THEME",{"theme":"day"}))",
                                               R"(window.notifyMessage("PAUSE",))",
                                               R"(window.notifyMessage("RESTART",{}))"}));

  json list = resultFor(events, "onGetOptionResult", 7);
  EXPECT_EQ(list["result"], true);
  EXPECT_EQ(list["optionId"], "GET_GAME_LIST");
  EXPECT_EQ(list["thread"], "completion");
  // outOption is JSON text in a string, like the reason of a refused option. The assertion after
  // it stops the test before a value that is not an object gets indexed.
  json answer = json::parse(list.value("outOption", "null"));
  ASSERT_TRUE(answer.is_object()) << list;
  // The service lists the folder that SetUp created under games, with the folder's name as both id
  // and name.
  EXPECT_EQ(answer["games"], json::parse(R"([{"gameId":"g1","name":"g1"}])"));
  // The two getOption calls that were refused at once answer through their status alone and
  // produce no result event.
  EXPECT_EQ(named(events, "onGetOptionResult").size(), 1u);

  // The failed evaluation reaches only the log.
  EXPECT_NE(run_.out.find("the page threw boom"), std::string::npos);
  EXPECT_TRUE(errors(events).empty());
}

// A load can fail in two ways. When the service refuses the join, load has already answered 0 and
// the failure arrives later as a GAME_STATE message; unusable arguments are refused at once by the
// status, with no message to the delegate.
TEST_F(ORVHostCommandTest, AFailedJoinReachesTheDelegateAsGameStateAndAbsentArgumentsAreRefused) {
  std::vector<std::string> script = joined("no-such-game");
  // Replaces the wait for two web view events. A failed join creates no web view, so that wait
  // would time out, and a timeout is an error event that makes the command exit with 1.
  script.back() = R"({"cmd":"waitFor","event":"onMessage"})";
  script.insert(script.end(),
                {
                    R"({"cmd":"load","options":{"gameId":"g1","roomId":"r1","userId":"u1"},"view":false})",
                    R"({"cmd":"load","options":null,"view":true})",
                    R"({"cmd":"load","options":{"gameId":"g1","roomId":"r1"},"view":true})",
                });
  std::vector<json> events = host(script);

  std::vector<json> states = named(events, "onMessage");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["key"], "GAME_STATE");
  // Page messages reach onMessage on the main thread, but this one comes from the answer to a
  // request and arrives on the completion thread. A delegate has to cope with both.
  EXPECT_EQ(states[0]["thread"], "completion");
  json envelope = json::parse(states[0].value("message", "null"));
  EXPECT_EQ(envelope["state"], "game_platform_error");
  EXPECT_EQ(envelope["data"]["code"], ORVServiceCodeUnknownGame);
  EXPECT_TRUE(named(events, "webview").empty());
  // The first load answers 0 before its join fails. Of the others, a load without a view and one
  // with null options answer -2, and options that lack the userId answer -3.
  EXPECT_EQ(statuses(events),
            (std::vector<json>{
                {"setup", 0}, {"setOption", 0}, {"load", 0}, {"load", -2}, {"load", -2}, {"load", -3}}));
}

TEST_F(ORVHostCommandTest, TheLifecycleDelegateWritesTheJoinAndThePagesReadyAndConsoleAsLifecycleEvents) {
  // The wait for four lifecycle events counts join_sent, page_ready and the two page_console
  // events. The later wait for onMessage lets the failed join be answered while the lifecycle
  // delegate is still set; only then does the script take the delegate away and post ready again.
  std::vector<std::string> script = joined("g1", true, true);
  script.insert(
      script.end(),
      {
          R"({"cmd":"post","name":"orvaneJSBridge_ready","body":{}})",
          // Each console post is one command written over two lines.
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
          R"({"cmd":"post","name":"orvaneJSBridge_console","body":{"kind":"console","level":"info",)"
          R"("message":"hello from the page","source":"","line":0,"column":0}})",
          R"({"cmd":"post","name":"orvaneJSBridge_console","body":{"kind":"error","level":"error",)"
          R"("message":"ReferenceError: x","source":"http://127.0.0.1/games/g1/game.js","line":3,"column":9}})",
          R"({"cmd":"waitFor","event":"lifecycle","count":4})",
          R"({"cmd":"load","options":{"gameId":"no-such-game","roomId":"r2","userId":"u1"},"view":true})",
          R"({"cmd":"waitFor","event":"onMessage"})",
          R"({"cmd":"set","record":"context","field":"lifecycle","value":false})",
          R"({"cmd":"post","name":"orvaneJSBridge_ready","body":{}})",
      });
  std::vector<json> events = host(script);

  // The join is told on the thread that loaded, before the call answers; the failed one on the completion
  // thread.
  EXPECT_EQ(
      lifecycle(events, "join_sent"),
      (std::vector<json>{{{"load", 1}, {"gameId", "g1"}, {"roomId", "r1"}, {"thread", "main"}},
                         {{"load", 2}, {"gameId", "no-such-game"}, {"roomId", "r2"}, {"thread", "main"}}}));
  std::vector<json> failed = lifecycle(events, "join_failed");
  std::vector<json> states = named(events, "onMessage");
  ASSERT_EQ(failed.size(), 1u);
  ASSERT_EQ(states.size(), 1u) << "neither page channel reaches onMessage";
  // Loads are numbered from 1 in the order they are made, so 2 is the load of the unknown game,
  // matching the second join_sent above.
  EXPECT_EQ(failed[0]["load"], 2);
  EXPECT_EQ(failed[0]["thread"], "completion");
  // Both delegates are given the same envelope text, so a host may read the failure from either
  // one.
  EXPECT_EQ(failed[0]["envelope"], states[0]["message"]);

  // The page's own channels: ready once (the second came after the delegate was taken back), and its console.
  EXPECT_EQ(lifecycle(events, "page_ready"),
            (std::vector<json>{{{"load", 1}, {"gameId", "g1"}, {"roomId", "r1"}, {"thread", "main"}}}));
  std::vector<json> console = lifecycle(events, "page_console");
  ASSERT_EQ(console.size(), 2u);
  // The whole object is compared: the page's fields pass through unchanged, an empty source and
  // zero positions included, joined by the load they belong to. droppedBefore is 0 because no
  // console message was lost ahead of this one.
  EXPECT_EQ(console[0], json({{"load", 1},
                              {"gameId", "g1"},
                              {"roomId", "r1"},
                              {"kind", "console"},
                              {"level", "info"},
                              {"message", "hello from the page"},
                              {"source", ""},
                              {"line", 0},
                              {"column", 0},
                              {"droppedBefore", 0},
                              {"thread", "main"}}));
  EXPECT_EQ(console[1]["kind"], "error");
  EXPECT_EQ(console[1]["message"], "ReferenceError: x");
  EXPECT_EQ(console[1]["line"], 3);
  EXPECT_EQ(console[1]["column"], 9);
  EXPECT_TRUE(errors(events).empty()) << events.size();
}

TEST_F(ORVHostCommandTest, ReloadGameLoadsTheShownPageAgainAndIsNotReadyWithoutOne) {
  std::vector<std::string> script = {setupLine(), R"({"cmd":"reloadGame"})"};
  std::vector<std::string> join = joined();
  // Starts at the second line of joined(), since this script has already run setup. The extra
  // reloadGame has to sit between setup and the first load to show the answer when there is no
  // page.
  script.insert(script.end(), join.begin() + 1, join.end());
  // The wait asks for three web view events counted from the start of the run: create, the first
  // load and the load caused by reloadGame. leaveGame then takes the page away, and the last
  // reload answers -3 just as the first did.
  script.insert(script.end(), {
                                  R"({"cmd":"reloadGame"})",
                                  R"({"cmd":"waitFor","event":"webview","count":3})",
                                  R"({"cmd":"leaveGame"})",
                                  R"({"cmd":"reloadGame"})",
                              });
  std::vector<json> events = host(script);

  EXPECT_EQ(statuses(events), (std::vector<json>{{"setup", 0},
                                                 {"reloadGame", -3},
                                                 {"setOption", 0},
                                                 {"load", 0},
                                                 {"reloadGame", 0},
                                                 {"leaveGame", 0},
                                                 {"reloadGame", -3}}));
  // The same page again, in the same web view.
  std::vector<json> loads = webview(events, "load");
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[1]["url"], loads[0]["url"]);
  EXPECT_EQ(webview(events, "create").size(), 1u);
  EXPECT_EQ(service_->events().size(), 1u) << "a reload joins no more";
}

TEST_F(ORVHostCommandTest, TheHostsRecordsStaySharedWithTheEngineAndItsDelegateCanGo) {
  std::vector<std::string> script = joined();
  // Builds a well-formed message in which only the key varies, so whether it is heard depends on
  // the delegate alone.
  auto post = [](const char* key) {
    return json({{"cmd", "post"}, {"body", {{"key", key}, {"jsonObject", json::object()}}}}).dump();
  };
  // The records are changed after the load, with no new load in between. The wait for the first
  // gift's result has to come before the delegate is unset, or its verdict could find nobody to
  // tell.
  script.insert(script.end(),
                {
                    R"({"cmd":"set","record":"options","field":"roomId","value":"r2"})",
                    R"({"cmd":"setOption","operationId":11,"optionId":"SEND_GIFT","args":{"gift":"star"}})",
                    R"({"cmd":"waitFor","event":"onSetOptionResult","count":1})",
                    R"({"cmd":"set","record":"context","field":"delegate","value":false})",
                    post("UNHEARD_1"),
                    R"({"cmd":"set","record":"context","field":"delegate","value":true})",
                    post("HEARD"),
                    R"({"cmd":"dropDelegate"})",
                    post("UNHEARD_2"),
                    R"({"cmd":"setOption","operationId":12,"optionId":"SEND_GIFT","args":{"gift":"moon"}})",
                });
  std::vector<json> events = host(script);

  // The gift goes to the room the host's record names now.
  EXPECT_EQ(resultFor(events, "onSetOptionResult", 11)["result"], true);
  // The first event in r2 is the gift and not a join: changing roomId in the record moves later
  // calls to the other room without joining it.
  std::vector<ORVServiceEvent> moved = service_->eventsForRoom("r2");
  ASSERT_GE(moved.size(), 1u);
  EXPECT_EQ(moved[0].kind, "gift");
  EXPECT_EQ(moved[0].body, R"({"gift":"star"})");

  // Only the message sent while the delegate was set and alive is heard;
  // the last gift reaches the service, its verdict nobody.
  std::vector<json> messages = named(events, "onMessage");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["key"], "HEARD");
  EXPECT_EQ(named(events, "onSetOptionResult").size(), 1u);
  // No waitFor follows the last gift. The command finishes its requests in flight at the end of
  // input, so the service has seen the gift by the time host() returns.
  ASSERT_EQ(service_->eventsForRoom("r2").size(), 2u);
  EXPECT_EQ(service_->eventsForRoom("r2")[1].body, R"({"gift":"moon"})");
}

// host() expects exit code 0 here although most calls answer a negative status: without --strict
// and without "expect", a status is not an error. A null context or token answers -2 and a call
// before a usable set-up -3, while a context with just an appId is enough for setup to answer 0.
TEST_F(ORVHostCommandTest, WithoutAContextTheEngineIsNotReady) {
  std::vector<json> events = host({
      R"({"cmd":"setup","context":null})",
      json({{"cmd", "renewToken"}, {"token", orvtest::canaryToken("-early")}}).dump(),
      R"({"cmd":"load","options":{"gameId":"g1","roomId":"r1","userId":"u1"},"view":true})",
      R"({"cmd":"setOption","operationId":1,"optionId":"SEND_GIFT","args":"{}"})",
      R"({"cmd":"getOption","operationId":2,"optionId":"GET_GAME_LIST","args":"{}"})",
      R"({"cmd":"setup","context":{"appId":"app1"}})",
      R"({"cmd":"renewToken","token":null})",
  });
  EXPECT_EQ(statuses(events), (std::vector<json>{{"setup", -2},
                                                 {"renewToken", -3},
                                                 {"load", -3},
                                                 {"setOption", -3},
                                                 {"getOption", -3},
                                                 {"setup", 0},
                                                 {"renewToken", -2}}));
  EXPECT_TRUE(service_->receivedRequests().empty());
}

// --keychain-dir names the desktop platform's file keychain folder, a relative
// one from the command's working folder: the install id the joins carry is
// kept there from one run to the next.
TEST_F(ORVHostCommandTest, TheKeychainFolderKeepsTheInstallIdFromOneRunToTheNext) {
  // Put together from the appId in setupLine() and the game, room and user in joined(). A change
  // to those has to be made here too, or no request matches and the list of ids stays empty.
  const std::string joinPath = "/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/join";
  auto installIds = [&] {
    std::vector<std::string> ids;
    // The service keeps the requests of all runs in this test, so the ids come out in the order of
    // the runs.
    for (const auto& request : service_->receivedRequests()) {
      if (request.path != joinPath) continue;
      size_t at = request.target.find("install_id=");
      // Takes the text from the name up to the next ampersand: "install_id=abc&x=1" gives
      // "install_id=abc". When it is the last parameter, find answers npos and substr stops at the
      // end of the string. A request without the parameter gives "", which the check on ids[0]
      // catches.
      ids.push_back(at == std::string::npos ? ""
                                            : request.target.substr(at, request.target.find('&', at) - at));
    }
    return ids;
  };
  // The command starts in this test's folder (each test runs as its own process).
  const std::filesystem::path started = std::filesystem::current_path();
  // The command takes over the working folder of this process, so the relative folders below land
  // inside dir_, where the exists() checks look for them.
  std::filesystem::current_path(dir_);
  // The same folder comes twice on purpose: the first two runs must share an install id, and the
  // third must get its own.
  for (const char* folder : {"relative/keychain", "relative/keychain", "other-keychain"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> args = flags();
    auto dirFlag = std::find(args.begin(), args.end(), "--keychain-dir");
    // The next line writes to the element after the flag, which needs the flag to have been found.
    ASSERT_NE(dirFlag, args.end());
    *(dirFlag + 1) = folder;
    std::string input;
    for (const std::string& line : joined()) input += line + "\n";
    run_ = runOrvane(args, input, dir_);
    EXPECT_EQ(run_.exitCode, 0) << run_.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/" + folder + "/items-com.orvane.hosttest.json"));
  }
  // Goes back before TearDown removes dir_, which is the working folder until here.
  std::filesystem::current_path(started);
  // Without the flag, the environment names the file store and its folder.
  std::vector<std::string> args = flags();
  // erase() leaves out the end of its range, so the flag and its value go and "--app-id" stays
  // with its own value.
  args.erase(std::find(args.begin(), args.end(), "--keychain-dir"),
             std::find(args.begin(), args.end(), "--app-id"));
  // Set in this process for the command to inherit, and unset right after the run so that nothing
  // later in the process sees them.
  setenv("ORVANE_KEYCHAIN", "file", 1);
  setenv("ORVANE_KEYCHAIN_DIR", (dir_ + "/from-environment").c_str(), 1);
  std::string input;
  for (const std::string& line : joined()) input += line + "\n";
  run_ = runOrvane(args, input, dir_);
  unsetenv("ORVANE_KEYCHAIN");
  unsetenv("ORVANE_KEYCHAIN_DIR");
  EXPECT_EQ(run_.exitCode, 0) << run_.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/from-environment/items-com.orvane.hosttest.json"));

  std::vector<std::string> ids = installIds();
  // One join from each run: three in the loop and one with the folder from the environment.
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_NE(ids[0], "");
  EXPECT_EQ(ids[1], ids[0]);  // the same folder: the same install id
  EXPECT_NE(ids[2], ids[0]);  // another folder: a new one
  EXPECT_NE(ids[3], ids[0]);
  EXPECT_NE(ids[3], ids[2]);
  // This is the folder flags() names by default. Every run replaced or removed it, so its presence
  // would mean that a run had not followed its setting.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/keychain"));
}

// The first five lines cannot be carried out and write one error each, the last three of them
// because no context, page or container exists yet. The blank line writes nothing, and the waitFor
// times out with an error. quit ends the script, so the destroy after it leaves no event.
TEST_F(ORVHostCommandTest, LinesItCannotUseAreReportedAndTheNextLinesStillRun) {
  std::vector<json> events = host(
      {
          "not json",
          R"({"cmd":"launch"})",
          R"({"cmd":"set","record":"context","field":"uid","value":"u"})",
          R"({"cmd":"post","body":{"key":"K","jsonObject":{}}})",
          R"({"cmd":"resize","width":10,"height":10})",
          setupLine(),
          "   ",
          R"({"cmd":"waitFor","event":"onMessage","timeoutMs":50})",
          R"({"cmd":"leaveGame"})",
          R"({"cmd":"quit"})",
          R"({"cmd":"destroy"})",
      },
      1);
  std::vector<json> kinds;
  // Reduces a status to its command and any other event to its message, which puts successes and
  // errors into one list and checks their order against the script.
  for (const json& event : events)
    kinds.push_back(event.value("event", "") == "status" ? event["cmd"] : event["message"]);
  EXPECT_EQ(kinds, (std::vector<json>{"the line is not a JSON object", "unknown command \"launch\"",
                                      "no context record: run setup with a context first",
                                      "no web view to post from: no game is shown",
                                      "no container to resize: load with \"view\": true first", "setup",
                                      "waitFor onMessage: 0 of 1 after 50 ms", "leaveGame"}));
}

TEST_F(ORVHostCommandTest, AnyErrorFailsTheRunAndStrictCountsANonZeroStatusWithoutExpectAsOne) {
  // Nothing in these scripts sends a message, so the wait is certain to run out; 50 ms keeps the
  // cases short.
  const std::string waitForNothing = R"({"cmd":"waitFor","event":"onMessage","timeoutMs":50})";
  // Most scripts appear with and without --strict. The flag changes the outcome only for a
  // non-zero status without "expect": renewToken with a null token answers -2, which ends in 0
  // without the flag and in 1 with it.
  struct Case {
    const char* what;
    bool strict;
    std::vector<std::string> lines;
    int exitCode;
    const char* error;  // the error event the run wrote, or none
  } cases[] = {
      {"statuses as expected",
       true,
       {setupLine(), R"({"cmd":"renewToken","token":null,"expect":-2})", R"({"cmd":"leaveGame","expect":0})"},
       0,
       nullptr},
      {"a status other than the expected one, without --strict",
       false,
       {setupLine(), R"({"cmd":"renewToken","token":null,"expect":0})", R"({"cmd":"leaveGame"})"},
       1,
       "renewToken answered -2, not the expected 0"},
      {"a waitFor that timed out, under --strict",
       true,
       {setupLine(), waitForNothing},
       1,
       "waitFor onMessage: 0 of 1 after 50 ms"},
      {"a waitFor that timed out, without --strict",
       false,
       {setupLine(), waitForNothing},
       1,
       "waitFor onMessage: 0 of 1 after 50 ms"},
      {"a non-zero status without expect, without --strict",
       false,
       {setupLine(), R"({"cmd":"renewToken","token":null})"},
       0,
       nullptr},
      {"a command that cannot run, without --strict",
       false,
       {setupLine(), R"({"cmd":"resize","width":1,"height":1})"},
       1,
       "no container to resize: load with \"view\": true first"},
      {"a non-zero status without expect, under --strict",
       true,
       {setupLine(), R"({"cmd":"renewToken","token":null})"},
       1,
       "renewToken answered -2 (give \"expect\" when the script means it)"},
      {"a line it cannot use, under --strict",
       true,
       {"not json", setupLine()},
       1,
       "the line is not a JSON object"},
      {"a command that cannot run, under --strict",
       true,
       {setupLine(), R"({"cmd":"resize","width":1,"height":1})"},
       1,
       "no container to resize: load with \"view\": true first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = flags();
    if (c.strict) args.push_back("--strict");
    std::string input;
    for (const std::string& line : c.lines) input += line + "\n";
    ORVCommandRun run = runOrvane(args, input, dir_);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    // Every case writes to the same path, so the exact comparisons below depend on each run
    // starting the file anew.
    std::vector<json> events = readJsonLines(dir_ + "/events.jsonl");
    std::vector<std::string> found = errors(events);
    if (c.error) {
      EXPECT_EQ(found, std::vector<std::string>{c.error});
    } else {
      // gtest evaluates the streamed message only when the assertion fails, so front() is not
      // called on an empty list.
      EXPECT_TRUE(found.empty()) << found.front();
    }
    // The statuses are written as before, whatever the run's end.
    EXPECT_EQ(named(events, "status").size(),
              static_cast<size_t>(std::count_if(c.lines.begin(), c.lines.end(), [](const std::string& line) {
                // Counts the script lines whose command answers a status. waitFor, resize and the
                // line that is not JSON write none, so the case that begins with "not json"
                // expects one status, from its setup.
                return line.find("\"setup\"") != std::string::npos ||
                       line.find("renewToken") != std::string::npos ||
                       line.find("leaveGame") != std::string::npos;
              })));
  }
}

TEST_F(ORVHostCommandTest, TheEndOfInputWaitsForRequestsInFlight) {
  ORVServiceFault slow;
  slow.delay = std::chrono::milliseconds(1500);
  // The delay applies to the gift's path alone, so the join and the page load stay quick. The path
  // has to agree with the ids used by setupLine() and joined().
  service_->setFault("/cn/v1.0/projects/app1/game-service/games/g1/rooms/r1/users/u1/send/gift", slow);
  std::vector<std::string> script = joined();
  // The last line of the script, with no waitFor after it: the input ends while the service is
  // still holding back its answer for 1.5 seconds.
  script.push_back(R"({"cmd":"setOption","operationId":21,"optionId":"SEND_GIFT","args":{"gift":"slow"}})");
  std::vector<json> events = host(script);
  json verdict = resultFor(events, "onSetOptionResult", 21);
  // If the command left at the end of input, no result event would be written; resultFor() would
  // answer null and this check would fail.
  EXPECT_EQ(verdict["result"], true) << verdict;
}

TEST_F(ORVHostCommandTest, FlagsItCannotUseEndTheCommandBeforeItReadsAnything) {
  // `reason` is a piece of the expected text on standard error, not the whole message, so the
  // wording around it may change.
  struct Case {
    std::vector<std::string> args;
    const char* reason;
  } cases[] = {
      {{"--webview", "phone"}, "--webview takes memory, gtk or qt"},
      {{"--prod-endpoint", "http://game.example.com"},
       "the production endpoint \"http://game.example.com\" is refused"},
      {{"--test-endpoint", "ftp://127.0.0.1"}, "the test endpoint \"ftp://127.0.0.1\" is refused"},
      {{"--ca-file", "/no/such/ca.pem"}, "the CA file \"/no/such/ca.pem\" cannot be read"},
      {{"--events", "/no/such/folder/events.jsonl"}, "cannot be written"},
      {{"--colour", "red"}, "unknown flag --colour"},
      {{"--webview", "gtk"}, "--webview gtk needs a display"},
      // Without a display, or in a build without the Qt backend.
      {{"--webview", "qt"}, "--webview qt: "},
      {{"--website-data-dir", "relative/data"}, "the website data folder \"relative/data\" is refused"},
      {{"--page-console-rate", "0"}, "--page-console-rate needs an integer from 1 to 1000000, not \"0\""},
      {{"--page-console-rate", "fifty"}, "--page-console-rate needs an integer"},
      {{"--devtools=yes"}, "--devtools"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Starts from the bare command instead of flags(), so that the flag under test is the only one
    // given and the reason has to come from it.
    std::vector<std::string> args = {"host"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The two display variables are named here so that the gtk and qt cases behave alike on a
    // desktop and on a machine without a screen.
    ORVCommandRun run =
        runOrvane(args, setupLine() + "\n", dir_, std::chrono::seconds(90), {"DISPLAY", "WAYLAND_DISPLAY"});
    // Exit code 2 stands for flags the command cannot use, apart from the 1 of a script that ran
    // and wrote an error.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // A setup line was waiting on the input. An event here would mean that the command had begun
    // to run the script before refusing its flags.
    EXPECT_EQ(run.err.find("\"event\""), std::string::npos) << run.err;
  }
  EXPECT_TRUE(service_->receivedRequests().empty());
}

}  // namespace
