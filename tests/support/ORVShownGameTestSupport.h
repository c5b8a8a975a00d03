// Test support for the tests of the shown game: an engine whose context has
// a recording lifecycle delegate and a container for the game view, the game
// page's address, and readers of the game's life in the log.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "engine/ORVPageConsoleReading.h"
#include "tests/support/ORVEngineTestSupport.h"
#include "tests/support/ORVRecordingLifecycle.h"

inline constexpr const char kGameUrl[] = "https://games.example/g1/index.html?roomId=r1#start";
inline constexpr const char kGameAddress[] = "https://games.example/g1/index.html";

class ORVShownGameTestBase : public ORVEngineTestBase {
 protected:
  void SetUp() override {
    ORVEngineTestBase::SetUp();
    lifecycle_ = std::make_shared<ORVRecordingLifecycle>();
    context_->setLifecycleDelegate(lifecycle_);
    container_ = views().createContainer({0, 0, 320, 480});
  }
  void TearDown() override {
    orv::setPageConsoleClock({});
    ORVEngineTestBase::TearDown();
  }

  std::shared_ptr<ORVMemoryWebView> shown() {
    return std::dynamic_pointer_cast<ORVMemoryWebView>(engine().webview());
  }
  // Shows the game page kGameUrl in container_ and forgets what was told and logged so far.
  std::shared_ptr<ORVMemoryWebView> showPage(const std::string& url = kGameUrl) {
    EXPECT_EQ(showGame(container_, url), ORVStatusOK);
    auto webView = shown();
    EXPECT_NE(webView, nullptr);
    lifecycle_->clear();
    newLogLines();
    return webView;
  }
  // Logs at DEBUG from now on, for the page console's lines.
  void logDebug() {
    context_->setLogconfig(std::make_shared<ORVLogConfig>(dir_ + "/OrvaneGame.log", 1024, ORVLogLevelDebug));
    ASSERT_EQ(engine().setupEngineWithGameContext(context_), ORVStatusOK);
    newLogLines();
  }
  // The lines logged since the last call whose text starts with one of the lifecycle's prefixes.
  std::vector<std::string> lifeLines() {
    static const std::regex life(
        "^(INFO|WARN|ERROR|DEBUG) (load:|option |message refused|the game view does not)");
    std::vector<std::string> out;
    for (const std::string& text : texts(newLogLines())) {
      if (std::regex_search(text, life)) out.push_back(text);
    }
    return out;
  }
  static ORVGameLoad load(uint64_t number, const std::string& gameId = "g1") {
    return {number, gameId, "r1"};
  }
  // A console entry's body as the console script posts it.
  static std::string consoleBody(const std::string& level, const std::string& message) {
    return nlohmann::json{{"kind", "console"}, {"level", level}, {"message", message},
                          {"source", ""},      {"line", 0},      {"column", 0}}
        .dump();
  }

  std::shared_ptr<ORVRecordingLifecycle> lifecycle_;
  std::shared_ptr<ORVMemoryView> container_;
};
