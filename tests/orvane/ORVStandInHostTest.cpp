// The stand-in host (bridge/stand-in.html) in a real WebKitGTK web view with
// no host channels at all, as a plain browser tab shows it: it loads a game
// into its frame, lists what the game's bridge posts, refuses what the host
// would refuse, lists its console warnings and uncaught errors, and its
// controls hand options, gifts and comments to the game, holding them until
// the game said ready. The test reads its entries on a
// channel of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVPlatform.h"
#include "tests/gtk/ORVGtkTestSupport.h"
#include "tests/orvane/ORVJsonRecorder.h"
#include "tests/support/ORVTestFolder.h"
#include "tools/service/ORVGameService.h"

namespace {

using json = nlohmann::json;

constexpr const char kReportChannel[] = "testReport";

using Recorder = orvtest::JsonRecorder;

class ORVStandInHostTest : public ORVGtkWindowTest {
 protected:
  // Opens the stand-in with `query` and hands every entry it records, past and to come, to the
  // test's channel.
  void open(const std::string& query) {
    webView_ = ORVPlatform::current()->createWebView(container_->bounds());
    ASSERT_NE(webView_, nullptr);
    ASSERT_TRUE(container_->addSubview(webView_));
    ASSERT_TRUE(webView_->userContentController().addScriptMessageHandler(report_, kReportChannel));
    webView_->loadRequest(std::string("file://") + ORVANE_BRIDGE_DIR + "/stand-in.html" + query);
    // The channels are the shown document's: the view's first, empty document has none.
    ASSERT_TRUE(runMainLoopUntil([&] {
      const std::optional<std::string> url = webView_->url();
      return url && url->find("/stand-in.html") != std::string::npos;
    }));
    // The stand-in's script runs at the end of its page; until then the watch finds nothing to hook.
    gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
    while (!hasWatching()) {
      ASSERT_LT(g_get_monotonic_time(), deadline) << "the stand-in page did not load";
      report_.bodies.clear();
      run(R"(
        var report = window.webkit.messageHandlers.testReport;
        if (typeof OrvaneStandIn === 'object' && !OrvaneStandIn.onEntry) {
          OrvaneStandIn.onEntry = function (entry) { report.postMessage({entry: entry}); };
          OrvaneStandIn.entries.forEach(OrvaneStandIn.onEntry);
          report.postMessage({watching: true});
        } else {
          report.postMessage({watching: false});
        }
      )");
      ASSERT_TRUE(runMainLoopUntil([&] { return containsWatch(); }));
    }
  }

  bool containsWatch() const {
    for (const json& body : report_.bodies) {
      if (body.contains("watching")) return true;
    }
    return false;
  }
  bool hasWatching() const {
    for (const json& body : report_.bodies) {
      if (body.value("watching", false)) return true;
    }
    return false;
  }

  // Runs `script` in the stand-in's page.
  void run(const std::string& script) {
    bool done = false;
    webView_->evaluateJavaScript(script + "\nundefined;", [&done](const std::optional<std::string>& error) {
      EXPECT_FALSE(error) << *error;
      done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
  }

  // The entries the stand-in recorded so far, in order.
  std::vector<json> entries() const {
    std::vector<json> found;
    for (const json& body : report_.bodies) {
      if (body.contains("entry")) found.push_back(body["entry"]);
    }
    return found;
  }

  // The first entry from `from` of `kind` (and, for messages, `key`), waiting for it.
  json waitForEntry(const std::string& from, const std::string& kind, const std::string& key = "") {
    json found;
    auto matches = [&] {
      for (const json& entry : entries()) {
        if (entry.value("from", "") != from || entry.value("kind", "") != kind) continue;
        if (!key.empty() && !(entry["body"].is_object() && entry["body"].value("key", "") == key)) continue;
        found = entry;
        return true;
      }
      return false;
    };
    EXPECT_TRUE(runMainLoopUntil(matches))
        << "no " << from << " " << kind << " " << key << " entry in " << json(entries()).dump();
    return found;
  }

  // Sets the fields of the stand-in's controls and clicks `button`, as a user does.
  void fillAndClick(const json& fields, const std::string& button) {
    run("var fields = " + fields.dump() +
        ";\nObject.keys(fields).forEach(function (id) { document.getElementById(id).value = fields[id]; });\n"
        "document.getElementById(" +
        json(button).dump() + ").click();");
  }

  void TearDown() override {
    if (webView_) webView_->removeFromSuperview();
    webView_.reset();
    ORVGtkWindowTest::TearDown();
  }

  std::shared_ptr<ORVWebView> webView_;
  Recorder report_;
};

TEST_F(ORVStandInHostTest, ItRunsTheGameAndItsControlsReachTheGameThroughTheBridge) {
  open(std::string("?game=") + "file://" + ORVANE_TEST_PAGES_DIR + "/stand-in-game.html&roomId=r5");
  if (HasFatalFailure()) return;
  waitForEntry("page", "ready");
  json ready = waitForEntry("page", "message", "GAME_READY");
  EXPECT_EQ(ready["body"]["jsonObject"]["params"],
            json::parse(R"({"appId":"stand-in","roomId":"r5","userId":"player-1","language":"en"})"));
  EXPECT_EQ(ready["body"]["jsonObject"]["hosted"], true);
  json refused = waitForEntry("page", "refused");
  EXPECT_EQ(refused["body"], json::parse(R"({"key":7,"jsonObject":{}})"));

  fillAndClick({{"option-id", "SET_THEME"}, {"option-args", R"({"theme":"night"})"}}, "send-option");
  fillAndClick({{"option-id", "RESTART"}, {"option-args", ""}}, "send-option");
  fillAndClick({{"option-args", "{not json"}}, "send-option");
  fillAndClick({{"gift-from", "viewer-9"}, {"gift", "rocket"}, {"gift-count", "3"}}, "send-gift");
  fillAndClick({{"barrage-from", "viewer-9"}, {"barrage-text", "<b>hi</b>"}}, "send-barrage");

  json barrage = waitForEntry("page", "message", "BARRAGE_SEEN");
  EXPECT_EQ(barrage["body"]["jsonObject"], json::parse(R"({"text":"<b>hi</b>","from":"viewer-9"})"));
  json gift = waitForEntry("page", "message", "GIFT_SEEN");
  EXPECT_EQ(gift["body"]["jsonObject"], json::parse(R"({"gift":"rocket","count":3,"from":"viewer-9"})"));
  json error = waitForEntry("stand-in", "error");
  EXPECT_NE(error["body"].get<std::string>().find("is not JSON"), std::string::npos) << error;

  // The options reached the game in the order sent; the one that was not JSON was not sent at all.
  std::vector<json> options;
  for (const json& entry : entries()) {
    if (entry["from"] == "page" && entry["kind"] == "message" && entry["body"]["key"] == "OPTION_SEEN") {
      options.push_back(entry["body"]["jsonObject"]);
    }
  }
  EXPECT_EQ(options, (std::vector<json>{json::parse(R"({"optionId":"SET_THEME","args":{"theme":"night"}})"),
                                        json::parse(R"({"optionId":"RESTART","args":"none"})")}));

  // The game's console warnings and uncaught errors are listed beside its messages.
  fillAndClick({{"option-id", "THROW"}, {"option-args", ""}}, "send-option");
  EXPECT_EQ(waitForEntry("page", "console.warn")["body"], R"(about to throw {"at":1})");
  std::vector<std::string> uncaught;
  ASSERT_TRUE(runMainLoopUntil([&] {
    uncaught.clear();
    for (const json& entry : entries()) {
      if (entry["from"] == "page" && entry["kind"] == "uncaught error") uncaught.push_back(entry["body"]);
    }
    return uncaught.size() >= 2;
  })) << json(entries()).dump();
  std::sort(uncaught.begin(), uncaught.end());
  // WebKit hides a thrown error's text from the listeners of a file:// page ("Script error."); a
  // rejection's reason it hands on.
  EXPECT_NE(uncaught[0].find(" (:0:0)"), std::string::npos) << uncaught[0];
  EXPECT_EQ(uncaught[1].rfind("Unhandled rejection: Error: rejected by the game", 0), 0u) << uncaught[1];

  // The log shows the comment as text, never as markup.
  report_.bodies.clear();
  run(R"(window.webkit.messageHandlers.testReport.postMessage({
    bold: document.querySelectorAll('#log b').length,
    shown: Array.prototype.some.call(document.querySelectorAll('#log li'),
                                     function (line) { return line.textContent.indexOf('<b>hi</b>') >= 0; })});)");
  ASSERT_TRUE(runMainLoopUntil([&] { return !report_.bodies.empty(); }));
  EXPECT_EQ(report_.bodies.back(), json::parse(R"({"bold":0,"shown":true})"));
}

TEST_F(ORVStandInHostTest, WhatIsSentBeforeTheGameSaidReadyWaitsForIt) {
  open("");
  if (HasFatalFailure()) return;
  // Loading and sending in one script: the game's ready cannot have come in between.
  run(std::string("OrvaneStandIn.load('file://") + ORVANE_TEST_PAGES_DIR +
      "/stand-in-game.html', {roomId: 'r6'});\n"
      "OrvaneStandIn.sendOption('SET_LANGUAGE', {language: 'zh'});\n"
      "OrvaneStandIn.sendGift('early-viewer', 'rose', 1);");
  json option = waitForEntry("page", "message", "OPTION_SEEN");
  EXPECT_EQ(option["body"]["jsonObject"],
            json::parse(R"({"optionId":"SET_LANGUAGE","args":{"language":"zh"}})"));

  // In order: the load, both sends marked as held, the ready, then the game's answers.
  std::vector<std::string> kinds;
  for (const json& entry : entries())
    kinds.push_back(entry["from"].get<std::string>() + " " + entry["kind"].get<std::string>());
  ASSERT_GE(kinds.size(), 5u) << json(kinds).dump();
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 4),
            (std::vector<std::string>{"stand-in load", "stand-in option (held until ready)",
                                      "stand-in gift (held until ready)", "page ready"}))
      << json(kinds).dump();
  // The gift was held and went down with the option; the game's room handlers registered
  // before the ready, so it hears it.
  json gift = waitForEntry("page", "message", "GIFT_SEEN");
  EXPECT_EQ(gift["body"]["jsonObject"], json::parse(R"({"gift":"rose","count":1,"from":"early-viewer"})"));
}

TEST_F(ORVStandInHostTest, TheSampleGamesRunInItAndShowWhatItSends) {
  for (const char* game : {"star-catcher", "bubble-pop"}) {
    SCOPED_TRACE(game);
    // The game's address relative to the stand-in page, as a developer types it in the tree.
    open(std::string("?game=../games/") + game + "/index.html&roomId=room-7&userId=me");
    if (HasFatalFailure()) return;
    json ready = waitForEntry("page", "message", "GAME_READY");
    EXPECT_EQ(ready["body"]["jsonObject"]["roomId"], "room-7") << ready;
    EXPECT_EQ(ready["body"]["jsonObject"]["roomEvents"], true) << ready;

    fillAndClick({{"gift-from", "fan-1"}, {"gift", "rocket"}, {"gift-count", "2"}}, "send-gift");
    fillAndClick({{"barrage-from", "fan-2"}, {"barrage-text", "go go"}}, "send-barrage");
    fillAndClick({{"option-id", "SET_THEME"}, {"option-args", R"({"theme":"night"})"}}, "send-option");
    EXPECT_EQ(waitForEntry("page", "message", "GIFT_SHOWN")["body"]["jsonObject"],
              json::parse(R"({"from":"fan-1","gift":"rocket","count":2})"));
    EXPECT_EQ(waitForEntry("page", "message", "BARRAGE_SHOWN")["body"]["jsonObject"],
              json::parse(R"({"from":"fan-2","text":"go go"})"));
    EXPECT_EQ(waitForEntry("page", "message", "OPTION_APPLIED")["body"]["jsonObject"],
              json::parse(R"({"optionId":"SET_THEME","args":{"theme":"night"},"applied":true})"));
    webView_->removeFromSuperview();
    webView_.reset();
    report_.bodies.clear();
  }
}

// Only an http, https or file address is loaded as a game (javascript: would
// run in the stand-in's own origin), and only the loaded game's origin is
// heard: a game that went to another origin speaks for nobody.
TEST_F(ORVStandInHostTest, OnlyTheGamesAddressAndOriginAreTrusted) {
  open("?game=javascript:window.parent.webkit.messageHandlers.testReport.postMessage({ran:1})");
  if (HasFatalFailure()) return;
  json refused = waitForEntry("stand-in", "error");
  EXPECT_EQ(refused["body"], "only http, https and file game addresses are loaded, not javascript:")
      << refused;
  run("window.webkit.messageHandlers.testReport.postMessage({settled: true});");
  ASSERT_TRUE(
      runMainLoopUntil([&] { return !report_.bodies.empty() && report_.bodies.back().contains("settled"); }));
  for (const json& body : report_.bodies) EXPECT_FALSE(body.contains("ran")) << body;

  // A game on 127.0.0.1 that sends itself on to localhost, another origin of the same service.
  const std::string dir = orvtest::makeTestFolder("orvane-stand-in");
  ASSERT_FALSE(dir.empty());
  std::filesystem::create_directories(dir + "/hop");
  std::ofstream(dir + "/hop/index.html") << "<script>location.replace(location.href.replace('127.0.0.1', "
                                            "'localhost').replace('index', 'landed'));"
                                            "</script>";
  std::ofstream(dir + "/hop/landed.html")
      << "<script src=\"../orvane-bridge.js\"></script><script>OrvaneBridge.post('GAME_READY', {});</script>";
  ORVGameServiceConfig config;
  config.gamesDirectory = dir;
  config.bridgeScriptPath = std::string(ORVANE_BRIDGE_DIR) + "/orvane-bridge.js";
  config.printAddress = false;
  ORVGameService service(config);
  ASSERT_TRUE(service.start());
  run("OrvaneStandIn.load(" + json(service.origin() + "/games/hop/index.html").dump() + ", {roomId: 'r1'});");
  json note = waitForEntry("stand-in", "note");
  EXPECT_EQ(note["body"].get<std::string>().rfind(
                "not heard: a message from http://localhost:" + std::to_string(service.port()) +
                    ", not the game\u2019s origin " + service.origin(),
                0),
            0u)
      << note;
  for (const json& entry : entries()) {
    EXPECT_NE(entry["kind"], "ready") << entry;
    EXPECT_NE(entry["kind"], "message") << entry;
  }
  service.stop();
  orvtest::removeTestFolder(dir);
}

TEST_F(ORVStandInHostTest, AGameWhoseBridgeIsMissingIsNamed) {
  open(std::string("?game=") + "file://" + ORVANE_TEST_PAGES_DIR + "/no-bridge-game.html");
  if (HasFatalFailure()) return;
  json note = waitForEntry("stand-in", "note");
  EXPECT_NE(note["body"].get<std::string>().find("did not say ready"), std::string::npos) << note;
  for (const json& entry : entries()) EXPECT_NE(entry["kind"], "ready") << entry;
}

}  // namespace
