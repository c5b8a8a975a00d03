// `orvane host --webview gtk` and `--webview qt`: the scriptable host with a
// real web view (WebKitGTK, Qt WebEngine; under a display) running a sample
// game from the reference service, which hears its room and the host's options
// and says so. The same scripts run on both and must see the same events.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "tests/orvane/ORVCommandProcess.h"
#include "tests/support/ORVTestFolder.h"
#include "tools/service/ORVGameService.h"

namespace {

using json = nlohmann::json;

constexpr const char* kToken = orvtest::kCanary;

// The real web views of `orvane host`: WebKitGTK always, Qt WebEngine in a
// build with the Qt backend.
std::vector<std::string> realWebViews() {
  std::vector<std::string> webViews = {"gtk"};
#ifdef ORVANE_TOOL_HAS_QT
  webViews.push_back("qt");
#endif
  return webViews;
}

// A scratch folder (checked for the canary and removed however the test
// ends) and the reference service serving the sample games; the parameter
// names the web view.
class ORVHostRealWebViewTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // Chromium under the virtual display has no GPU to draw with.
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    dir = orvtest::makeTestFolder("orvane-host-" + GetParam());
    ASSERT_FALSE(dir.empty());
    ORVGameServiceConfig config;
    config.gamesDirectory = ORVANE_GAMES_DIR;
    config.tokens = {kToken};
    config.printAddress = false;
    service_ = std::make_unique<ORVGameService>(config);
    std::string error;
    ASSERT_TRUE(service_->start(&error)) << error;
  }
  void TearDown() override {
    if (service_) service_->stop();
    if (!dir.empty()) orvtest::removeTestFolder(dir);
  }

  // Runs `orvane host` with the web view under test. Chromium's sandbox is
  // left to the command, which must turn it off itself when run as root.
  ORVCommandRun runHost(const std::string& input) {
    std::vector<std::string> args = {"host",
                                     "--webview",
                                     GetParam(),
                                     "--events",
                                     dir + "/events.jsonl",
                                     "--test-endpoint",
                                     service_->origin(),
                                     "--keychain-dir",
                                     dir + "/keychain"};
    ORVCommandRun run =
        runOrvane(args, input, dir, std::chrono::seconds(90), {"QTWEBENGINE_DISABLE_SANDBOX"});
    if (GetParam() == "qt" && geteuid() == 0) {
      EXPECT_NE(run.err.find("orvane host: running as root: Chromium's sandbox is off for this process"),
                std::string::npos)
          << run.err;
    }
    return run;
  }

  std::string dir;
  std::unique_ptr<ORVGameService> service_;
};

TEST_P(ORVHostRealWebViewTest, ASampleGameInARealWebViewShowsTheRoomsGiftAndTheHostsOption) {
  // Bubble Pop scores only when a bubble is popped, so its messages are these four.
  json context = {{"appId", "app1"},
                  {"uid", "host-1"},
                  {"naloToken", kToken},
                  {"delegate", true},
                  {"logconfig", {{"filePath", dir + "/host.log"}}}};
  std::string input =
      json({{"cmd", "setup"}, {"context", context}}).dump() + "\n" +
      R"({"cmd":"setOption","operationId":1,"optionId":"set_game_center_test_env","args":"true"})"
      "\n"
      R"({"cmd":"load","options":{"gameId":"bubble-pop","roomId":"r1","userId":"u1","language":"es"},"view":true})"
      "\n"
      R"({"cmd":"waitFor","event":"onMessage","count":2,"timeoutMs":30000})"
      "\n"
      R"({"cmd":"setOption","operationId":2,"optionId":"SEND_GIFT","args":{"gift":"rose","count":2}})"
      "\n"
      R"({"cmd":"setOption","operationId":3,"optionId":"SET_THEME","args":{"theme":"day"}})"
      "\n"
      R"({"cmd":"waitFor","event":"onMessage","count":4,"timeoutMs":30000})"
      "\n"
      R"({"cmd":"post","body":{}})"
      "\n"
      R"({"cmd":"leaveGame"})"
      "\n";
  ORVCommandRun run = runHost(input);
  // The post meant for the memory web view is an error event: the run exits 1.
  ASSERT_EQ(run.exitCode, 1) << run.err;
  std::vector<json> events = readJsonLines(dir + "/events.jsonl");

  std::map<std::string, json> messages;
  std::vector<std::string> errors;
  json verdict;
  std::vector<json> statuses;
  for (const json& event : events) {
    if (event["event"] == "status") statuses.push_back({event["cmd"], event["status"]});
    if (event["event"] == "onMessage") {
      EXPECT_EQ(event["thread"], "main") << event;
      messages[event["key"]] = json::parse(event["message"].get<std::string>());
    }
    if (event["event"] == "onSetOptionResult") verdict = event;
    if (event["event"] == "error") errors.push_back(event["message"]);
  }
  ASSERT_EQ(messages.count("GAME_READY"), 1u) << run.err;
  EXPECT_EQ(messages["GAME_READY"]["gameId"], "bubble-pop");
  EXPECT_EQ(messages["GAME_READY"]["language"], "es");
  EXPECT_EQ(messages["GAME_READY"]["roomEvents"], true);
  EXPECT_EQ(messages["GIFT_SHOWN"], json::parse(R"({"from":"u1","gift":"rose","count":2})"));
  EXPECT_EQ(messages["OPTION_APPLIED"],
            json::parse(R"({"optionId":"SET_THEME","args":{"theme":"day"},"applied":true})"));
  EXPECT_EQ(verdict["result"], true);
  EXPECT_EQ(verdict["thread"], "completion");
  EXPECT_EQ(errors, (std::vector<std::string>{"\"post\" needs the memory web view (--webview memory)"}));
  EXPECT_EQ(statuses, (std::vector<json>{{"setup", 0},
                                         {"setOption", 0},
                                         {"load", 0},
                                         {"setOption", 0},
                                         {"setOption", 0},
                                         {"leaveGame", 0}}));
}

TEST_P(ORVHostRealWebViewTest, TheLifecycleDelegateHearsTheSamplePageLoadAndSayReadyInOrder) {
  ORVGameService& service = *service_;

  json context = {{"appId", "app1"},  {"uid", "host-1"},   {"naloToken", kToken},
                  {"delegate", true}, {"lifecycle", true}, {"logconfig", {{"filePath", dir + "/host.log"}}}};
  std::string input =
      json({{"cmd", "setup"}, {"context", context}}).dump() + "\n" +
      R"({"cmd":"setOption","operationId":1,"optionId":"set_game_center_test_env","args":"true"})"
      "\n"
      R"({"cmd":"load","options":{"gameId":"star-catcher","roomId":"r1","userId":"u1"},"view":true})"
      "\n"
      R"({"cmd":"waitFor","event":"onMessage","count":1,"timeoutMs":30000})"
      "\n"
      R"({"cmd":"wait","ms":500})"
      "\n"
      R"({"cmd":"leaveGame"})"
      "\n";
  ORVCommandRun run = runHost(input);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The page's life in order; each names the first load and the page's address without its query.
  const std::string page = service.origin() + "/games/star-catcher/index.html";
  std::vector<std::string> names;
  for (const json& event : readJsonLines(dir + "/events.jsonl")) {
    if (event["event"] != "lifecycle") continue;
    names.push_back(event["name"]);
    EXPECT_EQ(event["load"], 1) << event;
    EXPECT_EQ(event["gameId"], "star-catcher") << event;
    EXPECT_EQ(event["thread"], "main") << event;
    if (event.contains("url")) {
      EXPECT_EQ(event["url"], page) << event;
    }
  }
  auto at = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "join_sent");
  for (const char* name : {"page_load_started", "page_load_committed", "page_load_finished", "page_ready"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  EXPECT_LT(at("page_load_started"), at("page_load_committed"));
  EXPECT_LT(at("page_load_committed"), at("page_load_finished"));
  EXPECT_LT(at("page_load_committed"), at("page_ready"));
}

// A page that calls alert() does not hold the host: the page goes on with the
// dialog dismissed, and every later command is answered, leaveGame too.
TEST_P(ORVHostRealWebViewTest, APageAlertLeavesTheHostAnsweringEveryCommand) {
  service_->stop();
  ORVGameServiceConfig config;
  config.gamesDirectory = ORVANE_TEST_GAMES_DIR;
  config.tokens = {kToken};
  config.printAddress = false;
  service_ = std::make_unique<ORVGameService>(config);
  std::string error;
  ASSERT_TRUE(service_->start(&error)) << error;
  json context = {{"appId", "app1"},
                  {"uid", "host-1"},
                  {"naloToken", kToken},
                  {"delegate", true},
                  {"logconfig", {{"filePath", dir + "/host.log"}}}};
  std::vector<std::string> commands = {
      json({{"cmd", "setup"}, {"context", context}}).dump(),
      R"({"cmd":"setOption","operationId":1,"optionId":"set_game_center_test_env","args":"true"})",
      R"({"cmd":"load","options":{"gameId":"dialogs","roomId":"r1","userId":"u1"},"view":true})",
      R"({"cmd":"waitFor","event":"onMessage","count":1,"timeoutMs":30000})",
      R"({"cmd":"setOption","operationId":2,"optionId":"DIALOG","args":{"kind":"alert","message":"one"}})",
      R"({"cmd":"waitFor","event":"onMessage","count":2,"timeoutMs":30000})",
  };
  for (int operation = 3; commands.size() < 31; ++operation) {
    commands.push_back(
        json({{"cmd", "setOption"}, {"operationId", operation}, {"optionId", "PING"}, {"args", "{}"}})
            .dump());
  }
  commands.push_back(R"({"cmd":"leaveGame"})");
  ASSERT_EQ(commands.size(), 32u);
  std::string input;
  for (const std::string& command : commands) input += command + "\n";
  ORVCommandRun run = runHost(input);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  size_t answered = 0;
  std::vector<std::string> errors;
  json alerted;
  for (const json& event : readJsonLines(dir + "/events.jsonl")) {
    if (event["event"] == "status") {
      ++answered;
      EXPECT_EQ(event["status"], 0) << event;
    }
    if (event["event"] == "error") errors.push_back(event["message"]);
    if (event["event"] == "onMessage" && event["key"] == "answered")
      alerted = json::parse(event["message"].get<std::string>());
  }
  // Every command but the two waits answers with a status; the waits end without an error.
  EXPECT_EQ(answered, commands.size() - 2);
  EXPECT_TRUE(errors.empty()) << ::testing::PrintToString(errors);
  EXPECT_EQ(alerted, json::parse(R"({"kind":"alert","type":"undefined","value":null})"));
  std::ifstream log(dir + "/host.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("/games/dialogs/index.html: one; answered: dismissed"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(WebViews, ORVHostRealWebViewTest, ::testing::ValuesIn(realWebViews()),
                         [](const ::testing::TestParamInfo<std::string>& webView) { return webView.param; });

}  // namespace
