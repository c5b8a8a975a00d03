// Shared by the fuzz targets: the engine on the in-memory platform with a
// token of their own, the log read back after each input, and the invariants
// every target checks (compact JSON, the error envelope's shape, no forged or
// token-revealing log line). A broken invariant aborts, so libFuzzer (or the
// corpus replay driver) reports the input that broke it.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "logging/ORVLogLine.h"
#include "orvane/ORVLogger.h"
#include "orvane/ORVSettings.h"
#include "orvane/OrvaneGameEngine.h"
#include "orvane/testing/ORVTesting.h"

namespace orvfuzz {

// The token every target's context carries; no log line may show it. Not the
// test suite's canary: libFuzzer learns this text from the leak check's own
// comparisons and prints it among its dictionary entries, by design.
inline constexpr const char kCanaryToken[] = "FUZZtok4Hq8Nw2Ls";

// Aborts with `what` when `condition` does not hold.
inline void check(bool condition, const char* what, std::string_view detail = {}) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fwrite(detail.data(), 1, detail.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

// A new private folder "<prefix>-XXXXXX" under $TMPDIR (or /tmp); aborts when
// none can be made.
inline std::string makeFolder(const std::string& prefix) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  check(mkdtemp(pattern.data()) != nullptr, "temporary folder");
  return pattern;
}

// True when `text` is JSON with no white space outside its strings.
inline bool isCompactJson(const std::string& text) {
  if (!nlohmann::json::accept(text)) return false;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      return false;
    }
  }
  return true;
}

// An error envelope: compact JSON {"state":..., "data":{"code":integer,"msg":...}}
// with a known state, or the fixed text used when none can be written.
inline void checkEnvelope(const std::string& text) {
  if (text == "{\"state\": \"game_platform_error\",\"data\": {\"code\": -1,\"msg\": \"internal error\"}}")
    return;
  check(isCompactJson(text), "envelope is compact JSON", text);
  nlohmann::json json = nlohmann::json::parse(text);
  check(json.is_object() && json.size() == 2, "envelope has two members", text);
  check(json.contains("state") && json["state"].is_string(), "envelope has a state", text);
  std::string state = json["state"];
  check(state == "game_platform_error" || state == "game_network_error", "envelope state is known", text);
  check(json.contains("data") && json["data"].is_object() && json["data"].size() == 2, "envelope data", text);
  check(json["data"].contains("code") && json["data"]["code"].is_number_integer(), "envelope code", text);
  check(json["data"].contains("msg"), "envelope msg", text);
}

// The engine on the in-memory platform, set up with that token and a log
// at DEBUG in a private folder; stdout goes to a file of that folder too, so
// the console can be read back as well. The folder goes when the harness does
// (a target's static harness: at the normal exit of the run).
class Harness {
 public:
  Harness() {
    dir_ = makeFolder("orvane-fuzz");
    check(std::freopen((dir_ + "/console.txt").c_str(), "w", stdout) != nullptr, "console file");
    platform_ = std::make_shared<ORVMemoryPlatform>();
    ORVPlatform::setCurrent(platform_);
    ORVSettings::setProductionEndpoint("https://game-service.orvane.example");
    delegate_ = std::make_shared<Delegate>();
    context_ = std::make_shared<ORVGameContext>();
    context_->setAppId("app1");
    context_->setUid("u1");
    context_->setNaloToken(std::string(kCanaryToken));
    context_->setDelegate(delegate_);
    context_->setLogconfig(
        std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1 << 20, ORVLogLevelDebug));
    check(engine().setupEngineWithGameContext(context_) == ORVStatusOK, "engine set-up");
  }

  ~Harness() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  static OrvaneGameEngine& engine() { return OrvaneGameEngine::sharedInstance(); }
  ORVMemoryPlatform& platform() { return *platform_; }
  ORVMemoryHttpClient& http() { return platform_->memoryHttpClient(); }

  // What the delegate heard since the last reset().
  struct Delegate : ORVGameEngineEventProtocol {
    void onMessage(const std::string& key, const std::string& message) override {
      messages.emplace_back(key, message);
    }
    void onSetOptionResult(int64_t, const std::string&, bool result,
                           const std::optional<std::string>& reason) override {
      setResults.emplace_back(result, reason);
    }
    void onGetOptionResult(int64_t, const std::string&, bool result, const std::string& out) override {
      getResults.emplace_back(result, out);
    }
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::pair<bool, std::optional<std::string>>> setResults;
    std::vector<std::pair<bool, std::string>> getResults;
  };
  Delegate& delegate() { return *delegate_; }

  // Waits for the client and the log, checks what was logged since the last
  // call, and empties the log and the console for the next input. `input`
  // is the fuzz input: when it holds the canary itself, an echo is no leak.
  void checkLogs(std::string_view input) {
    check(http().waitUntilIdle(), "every request ended");
    ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
    std::fflush(stdout);
    const bool inputHoldsCanary = input.find(kCanaryToken) != std::string_view::npos;
    for (const char* name : {"/OrvaneGame.log", "/console.txt"}) {
      std::string path = dir_ + name;
      std::ifstream in(path, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      std::string all = text.str();
      if (!inputHoldsCanary)
        check(all.find(kCanaryToken) == std::string::npos, "the token is never logged", all);
      std::istringstream lines(all);
      for (std::string line; std::getline(lines, line);) {
        // The keychain store's own failure messages are the one other console text.
        const bool keychainNotice = line.rfind("SecItem", 0) == 0;
        check(line.empty() || ORVLogLine::parse(line).has_value() || keychainNotice,
              "every line is a whole entry", line);
      }
      check(truncate(path.c_str(), 0) == 0, "log emptied");
    }
    std::fseek(stdout, 0, SEEK_SET);
  }

  // Forgets the answers and delegate calls of the last input.
  void reset() {
    http().clearAnswers();
    delegate_->messages.clear();
    delegate_->setResults.clear();
    delegate_->getResults.clear();
  }

  const std::string& dir() const { return dir_; }

  // Joins game g1 in room r1 and shows it in a memory web view: the page that
  // the message and option targets talk to.
  std::shared_ptr<ORVMemoryWebView> showGame() {
    auto container = platform().memoryViews().createContainer(ORVRect{0, 0, 320, 480});
    auto options = std::make_shared<ORVGameOptions>();
    options->setGameId("g1");
    options->setRoomId("r1");
    options->setUserId("u1");
    http().enqueueAnswer(
        ORVMemoryHttpClient::answer(200, R"({"code":0,"data":{"joinUrl":"https://g.example/"}})"));
    check(engine().loadGameWithOptions(options, container) == ORVStatusOK, "game load");
    check(http().waitUntilIdle(), "join answered");
    platform().memoryViews().mainQueue().drain();
    auto view = std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
    check(view != nullptr, "game view shown");
    checkLogs({});
    return view;
  }

 private:
  std::string dir_;
  std::shared_ptr<ORVMemoryPlatform> platform_;
  std::shared_ptr<Delegate> delegate_;
  std::shared_ptr<ORVGameContext> context_;
};

}  // namespace orvfuzz
