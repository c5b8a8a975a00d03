// ORVDemoWindowBase: the demo window's run, game list and screenshot.
#include "tools/orvane/ORVDemoWindowBase.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "orvane/ORVPlatform.h"
#include "orvane/OrvaneGameEngine.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVSnapshot.h"
#include "tools/orvane/ORVToolkit.h"

int ORVDemoWindowBase::run() {
  build();
  std::weak_ptr<ORVDemoWindowBase> weak = weak_from_this();
  session_.setNoteListener([weak](const std::string& line) {
    if (auto self = weak.lock()) self->show("-> " + line);
  });
  // Callbacks may still come while the window goes: they hold it only while they run.
  session_.delegate().setListener([weak](const ORVDemoEvent& event) {
    if (auto self = weak.lock()) self->show("<- " + event.describe());
    if (event.kind == ORVDemoEvent::Kind::GetOptionResult) {
      ORVPlatform::current()->mainQueue().async([weak, event] {
        if (auto self = weak.lock()) self->gameListArrived(event);
      });
    }
  });
  show("the game service runs at " + session_.origin() + "; close the window to end the demo");
  loop_.runUntil([&] { return container_->bounds().width > 0; }, std::chrono::seconds(5));
  session_.useTestEndpoint();
  session_.join(run_.gameId, container_);
  while (!closed_) loop_.pumpOnce(std::chrono::milliseconds(100));
  session_.delegate().setListener(nullptr);
  session_.setNoteListener(nullptr);
  loop_.runFor(std::chrono::milliseconds(100));
  tearDown();
  return 0;
}

void ORVDemoWindowBase::show(const std::string& line) {
  ORVDemoSay(line);
  std::weak_ptr<ORVDemoWindowBase> weak = weak_from_this();
  ORVPlatform::current()->mainQueue().async([weak, line] {
    if (auto self = weak.lock(); self && !self->closed_) self->append(line);
  });
}

int64_t ORVDemoWindowBase::next() { return session_.nextOperationId(); }

std::string ORVDemoWindowBase::about() const {
  return "Game service " + session_.origin() + ", room " + session_.roomId() + ", player " +
         session_.userId();
}

void ORVDemoWindowBase::sendGift(const std::string& name, int count) {
  session_.sendGift(next(), name, count);
}

bool ORVDemoWindowBase::sendBarrage(const std::string& text) {
  if (text.empty()) return false;
  session_.sendBarrage(next(), text);
  return true;
}

void ORVDemoWindowBase::loadGame(const std::string& gameId) {
  if (gameId.empty()) {
    show("(fetch the game list first, then pick a game)");
    return;
  }
  session_.join(gameId, container_);
}

void ORVDemoWindowBase::setLanguage(const std::string& code) { session_.setLanguage(next(), code); }

void ORVDemoWindowBase::setTheme(const std::string& theme) {
  session_.setPageOption(next(), "SET_THEME", nlohmann::json({{"theme", theme}}).dump());
}

void ORVDemoWindowBase::restartGame() { session_.setPageOption(next(), "RESTART", "{}"); }

void ORVDemoWindowBase::pauseGame() { session_.setPageOption(next(), "PAUSE", "{}"); }

void ORVDemoWindowBase::leaveGame() { session_.leave(); }

void ORVDemoWindowBase::reloadGame() { session_.reload(); }

void ORVDemoWindowBase::windowClosing() {
  if (!closed_) session_.leave();
  closed_ = true;
}

void ORVDemoWindowBase::askForGameList() {
  listOperation_ = next();
  session_.fetchGameList(listOperation_);
}

void ORVDemoWindowBase::gameListArrived(const ORVDemoEvent& event) {
  using json = nlohmann::json;
  if (event.operationId != listOperation_ || !event.result || !event.text) return;
  json answer = json::parse(*event.text, nullptr, false);
  if (!answer.is_object() || !answer.contains("games") || !answer["games"].is_array()) return;
  std::vector<ListedGame> games;
  for (const json& game : answer["games"]) {
    if (!game.is_object() || !game.contains("gameId") || !game["gameId"].is_string()) continue;
    std::string id = game["gameId"].get<std::string>();
    std::string name = game.contains("name") && game["name"].is_string() ? game["name"].get<std::string>() : id;
    games.push_back({id, name + " (" + id + ")"});
  }
  if (!closed_) showGames(games);
}

void ORVDemoWindowBase::takeScreenshot() {
  std::shared_ptr<ORVWebView> webView = OrvaneGameEngine::sharedInstance().webview();
  if (!webView) {
    show("(no game is shown)");
    return;
  }
  ORVSnapshotInfo info;
  std::string error;
  if (toolkit_.writeSnapshot(webView, loop_, run_.screenshotPath, &info, &error)) {
    show("screenshot: " + run_.screenshotPath);
  } else {
    show("no screenshot: " + error);
  }
}
