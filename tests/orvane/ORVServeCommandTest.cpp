// `orvane serve` end to end: the real command serving a folder of games or a
// single game's folder, asked for pages and the bridge script over loopback.
// The bridge is there whatever the layout (a folder's own one wins), a
// missing one is said at start, and every request is logged on standard
// error without the query's credentials unless --quiet.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/orvane/ORVCommandProcess.h"
#include "tests/support/ORVTestFolder.h"

namespace fs = std::filesystem;

namespace {

// Launches the serve command as a live process, fetches from it over HTTP and compares what it
// answered and printed. A test calls start to get the origin, get for each request, and stop to
// end the process and collect its complete output. The served folders live in the fixture's
// scratch folder, and one test also steers the command through an environment variable that
// TearDown clears.
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ORVServeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = orvtest::makeTestFolder("orvane-serve");
    ASSERT_FALSE(dir_.empty());
    game(dir_ + "/games/g1");
    game(dir_ + "/games/g2");
  }
  // The process goes first because it is serving files from the folder removed below. The variable
  // is cleared so that a command started by a later test does not inherit it.
  void TearDown() override {
    serve_.reset();
    unsetenv("ORVANE_BRIDGE_SCRIPT");
    orvtest::removeTestFolder(dir_);
  }

  // From /games/g1/index.html the script's relative address resolves to /games/orvane-bridge.js,
  // the path the tests request. The temporary stream closes at the end of its statement, so the
  // page is fully written on return.
  static void game(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream(folder + "/index.html") << "<html><script src=\"../orvane-bridge.js\"></script></html>";
  }

  // Starts `orvane serve` on `args` and answers its origin, or "" when it printed none.
  std::string start(std::vector<std::string> args) {
    // Port 0 lets the system pick a free port, so the real one has to be read from the output.
    args.insert(args.begin(), {"serve", "--port", "0"});
    serve_ = std::make_unique<ORVRunningOrvane>(args, dir_);
    const std::string mark = "ORVGameService listening on ";
    // This function returns a value, so it cannot use a fatal assertion; it records a failure and
    // answers "", and the caller's ASSERT_FALSE ends the test.
    if (!serve_->started() || !serve_->waitForOut("stop with Ctrl+C")) {
      ADD_FAILURE() << "orvane serve did not start: " << serve_->out() << serve_->err();
      return "";
    }
    std::string out = serve_->out();
    size_t at = out.find(mark);
    if (at == std::string::npos) return "";
    // Takes what lies between the mark and the end of its line. The mark is 28 characters long, so
    // with at = 0 and the newline at 50 the origin is the 22 characters from 28 to 49.
    return out.substr(at + mark.size(), out.find('\n', at) - at - mark.size());
  }

  // GET `target` from the running service: the status and the body (status -1: no answer).
  std::pair<int, std::string> get(const std::string& origin, const std::string& target) {
    httplib::Client client(origin);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    httplib::Result result = client.Get(target.c_str());
    // A failed request leaves no response to read, so this check must come before the status and
    // body are touched.
    if (!result) return {-1, ""};
    return {result->status, result->body};
  }

  // SIGINT is what Ctrl+C sends, and the command must answer it with exit code 0.
  ORVCommandRun stop() {
    ORVCommandRun run = serve_->stop(SIGINT);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return run;
  }

  // The "code" a game list asked for with `token` (and nothing else) answers:
  // 10003 when the token is refused, 10001 (no timestamp) when it is accepted.
  int64_t codeWithToken(const std::string& origin, const std::string& token) {
    httplib::Client client(origin);
    client.set_connection_timeout(10);
    httplib::Result result =
        client.Get("/cn/v1.0/projects/app1/game-service/games", {{"x-orvane-token", token}});
    if (!result) return -1;
    nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
    return answer.is_object() && answer["code"].is_number_integer() ? answer["code"].get<int64_t>() : -1;
  }

  std::string dir_;
  std::unique_ptr<ORVRunningOrvane> serve_;
};

// Tokens from a file and the environment, which ps does not show; SIGHUP
// reads the file again, and the tokens of the environment stay.
TEST_F(ORVServeCommandTest, TokensComeFromAFileOrTheEnvironmentAndSighupReadsTheFileAgain) {
  const std::string file = dir_ + "/tokens";
  std::ofstream(file) << "first\n# a comment\n\n  second  \n";
  setenv("ORVANE_SERVE_TOKENS", "env-1 env-2", 1);
  std::string origin = start({"--games", dir_ + "/games", "--token-file", file});
  unsetenv("ORVANE_SERVE_TOKENS");
  ASSERT_FALSE(origin.empty());
  EXPECT_NE(serve_->out().find("tokens: 4 accepted"), std::string::npos) << serve_->out();
  for (const char* token : {"first", "second", "env-1", "env-2"})
    EXPECT_EQ(codeWithToken(origin, token), 10001) << token;
  for (const char* token : {"# a comment", "orvane-dev-token", "third"}) {
    EXPECT_EQ(codeWithToken(origin, token), 10003) << token;
  }

  std::ofstream(file) << "third\n";
  const size_t seen = serve_->out().size();
  serve_->signal(SIGHUP);
  ASSERT_TRUE(serve_->waitForOut("orvane serve: SIGHUP: 3 tokens accepted, read again from " + file, seen))
      << serve_->out();
  EXPECT_EQ(codeWithToken(origin, "third"), 10001);
  EXPECT_EQ(codeWithToken(origin, "env-2"), 10001);
  EXPECT_EQ(codeWithToken(origin, "first"), 10003);

  // A file that went keeps the tokens as they were.
  fs::remove(file);
  serve_->signal(SIGHUP);
  ASSERT_TRUE(
      serve_->waitForOut("the token file " + file + " cannot be read; the tokens stay as they were", seen))
      << serve_->out();
  EXPECT_EQ(codeWithToken(origin, "third"), 10001);
  stop();
}

// Without a token file SIGHUP changes nothing, and the service goes on.
TEST_F(ORVServeCommandTest, SighupWithoutATokenFileChangesNothing) {
  std::string origin = start({"--games", dir_ + "/games"});
  ASSERT_FALSE(origin.empty());
  serve_->signal(SIGHUP);
  ASSERT_TRUE(serve_->waitForOut("orvane serve: SIGHUP: no --token-file to read again; nothing changed"))
      << serve_->out();
  EXPECT_EQ(get(origin, "/healthz"), std::make_pair(200, std::string("ok\n")));
  EXPECT_EQ(codeWithToken(origin, "orvane-dev-token"), 10001);
  stop();
}

// A second service on a port in use exits 1, naming the port and the reason.
TEST_F(ORVServeCommandTest, APortInUseIsRefused) {
  std::string origin = start({"--games", dir_ + "/games"});
  ASSERT_FALSE(origin.empty());
  const std::string port = origin.substr(origin.rfind(':') + 1);
  ORVCommandRun second = runOrvane({"serve", "--port", port, "--games", dir_ + "/games"}, "", dir_);
  EXPECT_EQ(second.exitCode, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("orvane serve: the service cannot start: the port " + port +
                            " cannot be bound on 127.0.0.1: Address already in use"),
            std::string::npos)
      << second.err;
  stop();
}

TEST_F(ORVServeCommandTest, TheBridgeIsServedWhateverTheLayoutAndAFoldersOwnBridgeWins) {
  const std::string treeBridge = fileText(ORVANE_BRIDGE_SCRIPT);
  ASSERT_FALSE(treeBridge.empty()) << ORVANE_BRIDGE_SCRIPT;
  const std::string treeModule =
      fileText((fs::path(ORVANE_BRIDGE_SCRIPT).parent_path() / "orvane-bridge.mjs").string());
  ASSERT_NE(treeModule.find("export"), std::string::npos);
  game(dir_ + "/own/g3");
  std::ofstream(dir_ + "/own/orvane-bridge.js") << "// the folder's own bridge\n";
  game(dir_ + "/single-own");
  std::ofstream(dir_ + "/single-own/orvane-bridge.js") << "// the game's own bridge\n";
  struct Case {
    const char* layout;
    std::string games;
    std::string page;
    std::string bridge;
  } cases[] = {
      {"a folder of games", dir_ + "/games", "/games/g1/index.html", treeBridge},
      {"one game's folder", dir_ + "/games/g2", "/games/g2/index.html", treeBridge},
      {"a folder of games with a bridge of its own", dir_ + "/own", "/games/g3/index.html",
       "// the folder's own bridge\n"},
      {"one game's folder with a bridge of its own", dir_ + "/single-own", "/games/single-own/index.html",
       "// the game's own bridge\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    std::string origin = start({"--games", c.games});
    ASSERT_FALSE(origin.empty());
    EXPECT_EQ(get(origin, c.page).first, 200);
    std::pair<int, std::string> bridge = get(origin, "/games/orvane-bridge.js");
    EXPECT_EQ(bridge.first, 200);
    EXPECT_EQ(bridge.second, c.bridge);
    // The module is the SDK's whatever the layout: a folder ships its classic script.
    std::pair<int, std::string> module = get(origin, "/games/orvane-bridge.mjs");
    EXPECT_EQ(module.first, 200);
    EXPECT_EQ(module.second, treeModule);
    ORVCommandRun run = stop();
    EXPECT_EQ(run.err.find("bridge script"), std::string::npos) << run.err;
  }
}

TEST_F(ORVServeCommandTest, EachRequestIsLoggedWithItsStatusAndNeverItsCredentials) {
  std::string origin = start({"--games", dir_ + "/games"});
  ASSERT_FALSE(origin.empty());
  const std::string secret = orvtest::canaryToken();
  EXPECT_EQ(get(origin, "/games/g1/index.html?appId=app1&naloToken=" + secret + "&roomId=r1").first, 200);
  EXPECT_EQ(get(origin, "/games/orvane-bridge.js").first, 200);
  EXPECT_EQ(get(origin, "/games/g9/index.html").first, 404);
  EXPECT_EQ(get(origin, "/cn/v1.0/projects/app1/game-service/games?timestamp=1&sign=" + secret).first, 200);
  // A refused token answers 200: the line says the operation's own code.
  ASSERT_TRUE(serve_->waitForErr(
      " 127.0.0.1 GET /cn/v1.0/projects/app1/game-service/games?timestamp=1&sign=*** 200 code=10003 "))
      << serve_->err();
  ORVCommandRun run = stop();
  for (const char* line :
       {" 127.0.0.1 GET /games/g1/index.html?appId=app1&naloToken=***&roomId=r1 200 ",
        " 127.0.0.1 GET /games/orvane-bridge.js 200 ", " 127.0.0.1 GET /games/g9/index.html 404 "}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << run.err;
  }
  EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("GET /"), std::string::npos) << "requests go to standard error: " << run.out;
}

TEST_F(ORVServeCommandTest, QuietLogsNoRequests) {
  std::string origin = start({"--games", dir_ + "/games", "--quiet"});
  ASSERT_FALSE(origin.empty());
  EXPECT_EQ(get(origin, "/games/g1/index.html").first, 200);
  EXPECT_EQ(get(origin, "/games/g9/index.html").first, 404);
  ORVCommandRun run = stop();
  EXPECT_EQ(run.err.find("GET "), std::string::npos) << run.err;
  // Quiet drops the request lines only; the list of games is still printed on standard output.
  EXPECT_NE(run.out.find("games: g1, g2"), std::string::npos) << run.out;
}

TEST_F(ORVServeCommandTest, AMissingBridgeIsSaidAtStartAndItsRequestAnswersWhy) {
  const std::string missing = dir_ + "/no-such/orvane-bridge.js";
  setenv("ORVANE_BRIDGE_SCRIPT", missing.c_str(), 1);
  std::string origin = start({"--games", dir_ + "/games"});
  ASSERT_FALSE(origin.empty());
  EXPECT_NE(serve_->err().find("orvane serve: error: the bridge script " + missing + " is missing"),
            std::string::npos)
      << serve_->err();
  std::pair<int, std::string> bridge = get(origin, "/games/orvane-bridge.js");
  EXPECT_EQ(bridge.first, 404);
  EXPECT_NE(bridge.second.find("the bridge script " + missing + " cannot be read"), std::string::npos)
      << bridge.second;
  ORVCommandRun run = stop();
  EXPECT_NE(run.err.find("GET /games/orvane-bridge.js 404 "), std::string::npos) << run.err;
}

TEST_F(ORVServeCommandTest, DelayWaitsBeforeEachAnswerAndTakesOnlyAMillisecondCountInItsRange) {
  std::string origin = start({"--games", dir_ + "/games", "--delay", "250"});
  ASSERT_FALSE(origin.empty());
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(get(origin, "/games/g1/index.html").first, 200);
  // A lower bound only: a loaded machine makes answers later, never earlier.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(250));
  stop();

  for (const char* delay : {"-1", "60001", "50ms", ""}) {
    SCOPED_TRACE(delay);
    ORVCommandRun run = runOrvane({"serve", "--games", dir_ + "/games", "--delay", delay}, "", dir_);
    EXPECT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("--delay needs an integer from 0 to 60000"), std::string::npos) << run.err;
  }
}

}  // namespace
