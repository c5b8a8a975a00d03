// ORVDemoWindowBase: the demo window's run, its controls, game list and screenshot.
#include "tools/orvane/ORVDemoWindowBase.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "orvane/ORVPlatform.h"
#include "orvane/OrvaneGameEngine.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVSnapshot.h"
#include "tools/orvane/ORVToolkit.h"

// Runs the demo from building the form to the window's close, on the main thread. Notes and
// callbacks from the session become lines through show(), which prints them and queues them for
// the pane. Clicks go the other way, from the controls' handlers into the session, with a fresh
// operation id where the call takes one. A fetched game list comes back as an event, is matched by
// that id and fills the games choice. closed_ ends the loop and keeps work that is still queued
// away from widgets that are gone.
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
      // The event is copied into the task, since the callback may be on another thread while
      // listOperation_ and the controls belong to the main one.
      ORVPlatform::current()->mainQueue().async([weak, event] {
        if (auto self = weak.lock()) self->gameListArrived(event);
      });
    }
  });
  show("the game service runs at " + session_.origin() + "; close the window to end the demo");
  // The container gets its size only once the loop has laid the window out, so the game is joined
  // after that. The result is not checked: joining goes ahead in either case.
  loop_.runUntil([&] { return container_->bounds().width > 0; }, std::chrono::seconds(5));
  session_.useTestEndpoint();
  session_.join(run_.gameId, container_);
  while (!closed_) loop_.pumpOnce(std::chrono::milliseconds(100));
  // The listeners go first, then the loop runs a little longer, so that tasks already queued can
  // finish while this object still exists.
  session_.delegate().setListener(nullptr);
  session_.setNoteListener(nullptr);
  loop_.runFor(std::chrono::milliseconds(100));
  tearDown();
  return 0;
}

void ORVDemoWindowBase::show(const std::string& line) {
  ORVDemoSay(line);
  std::weak_ptr<ORVDemoWindowBase> weak = weak_from_this();
  // closed_ is read inside the task because it may be touched on the main thread only. Lines that
  // arrive after the close are still printed, but not appended.
  ORVPlatform::current()->mainQueue().async([weak, line] {
    if (auto self = weak.lock(); self && !self->closed_) self->append(line);
  });
}

int64_t ORVDemoWindowBase::next() { return session_.nextOperationId(); }

namespace {

// What the controls offer.
constexpr const char* kGiftNames[] = {"rose", "rocket", "star", "crown"};
// An index into kGiftNames: 1 preselects "rocket".
constexpr size_t kFirstGift = 1;
constexpr const char* kLanguages[] = {"en", "zh", "es"};
constexpr const char* kThemes[] = {"night", "day"};

template <size_t N>
std::vector<ORVDemoWindowBase::Choice> choicesOf(const char* const (&names)[N]) {
  std::vector<ORVDemoWindowBase::Choice> choices;
  for (const char* name : names) choices.push_back({name, name});
  return choices;
}

}  // namespace

void ORVDemoWindowBase::build() {
  openWindow();
  addHeading("Game service " + session_.origin() + ", room " + session_.roomId() + ", player " +
             session_.userId());

  beginRow("Gift (SEND_GIFT)");
  const Control gift = addChoice(choicesOf(kGiftNames), kFirstGift, true, nullptr);
  const Control count = addNumber(1, 20, 3);
  addButton("Send gift", [this, gift, count] {
    // Falls back to "rose", the first gift, when nothing is chosen.
    std::string name = chosenId(gift);
    session_.sendGift(next(), name.empty() ? kGiftNames[0] : name, numberIn(count));
  });
  endRow();

  beginRow("Barrage comment (SEND_BARRAGE)");
  // Shared by Enter and the button. It reads comment_ when it runs, not when it is made, so it can
  // be defined before the entry exists.
  auto sendComment = [this] {
    std::string text = textIn(comment_);
    if (text.empty()) return;
    session_.sendBarrage(next(), text);
    clearText(comment_);
  };
  comment_ = addTextEntry("Say something to the room", sendComment);
  addButton("Send", sendComment);
  endRow();

  beginRow("Games (GET_GAME_LIST)");
  addButton("Fetch list", [this] { askForGameList(); });
  games_ = addChoice({}, std::nullopt, true, nullptr);
  addButton("Load", [this] {
    std::string id = chosenId(games_);
    if (id.empty()) {
      show("(fetch the game list first, then pick a game)");
      return;
    }
    session_.join(id, container_);
  });
  endRow();

  beginRow("Page options (window.notifyMessage)");
  const auto languages = choicesOf(kLanguages);
  // Stays empty when the session's language is not among those offered; the choice then starts
  // with nothing selected.
  std::optional<size_t> language;
  for (size_t i = 0; i < languages.size(); ++i) {
    if (languages[i].id == session_.language()) language = i;
  }
  addLabel("Language");
  addChoice(languages, language, false,
            [this](const std::string& code) { session_.setLanguage(next(), code); });
  addLabel("Theme");
  // "night" is shown as chosen from the start but not sent; picking "day" sends {"theme":"day"}.
  addChoice(choicesOf(kThemes), 0, false, [this](const std::string& theme) {
    session_.setPageOption(next(), "SET_THEME", nlohmann::json({{"theme", theme}}).dump());
  });
  addButton("Restart", [this] { session_.setPageOption(next(), "RESTART", "{}"); });
  addButton("Pause", [this] { session_.setPageOption(next(), "PAUSE", "{}"); });
  endRow();

  beginRow(nullptr);
  addButton("Leave game", [this] { session_.leave(); });
  addButton("Reload game", [this] { session_.reload(); });
  addButton("Screenshot", [this] { takeScreenshot(); });
  endRow();

  addPane("Calls, callbacks, page messages and the game's life");
  showWindow();
}

void ORVDemoWindowBase::windowClosing() {
  if (!closed_) session_.leave();
  closed_ = true;
}

void ORVDemoWindowBase::askForGameList() {
  // Stored before the request goes out, so that the answer finds it. A second click replaces the
  // id, and the answer to the earlier request is then ignored.
  listOperation_ = next();
  session_.fetchGameList(listOperation_);
}

void ORVDemoWindowBase::gameListArrived(const ORVDemoEvent& event) {
  using json = nlohmann::json;
  if (event.operationId != listOperation_ || !event.result || !event.text) return;
  // With false as the last argument a parse error does not throw but gives a discarded value,
  // which the object check below turns away.
  json answer = json::parse(*event.text, nullptr, false);
  if (!answer.is_object() || !answer.contains("games") || !answer["games"].is_array()) return;
  std::vector<Choice> games;
  for (const json& game : answer["games"]) {
    // An entry without a string id is skipped, and the rest of the list is still used.
    if (!game.is_object() || !game.contains("gameId") || !game["gameId"].is_string()) continue;
    std::string id = game["gameId"].get<std::string>();
    std::string name =
        game.contains("name") && game["name"].is_string() ? game["name"].get<std::string>() : id;
    // An id "g1" named "Fish" is shown as "Fish (g1)"; without a name it is shown as "g1 (g1)".
    games.push_back({id, name + " (" + id + ")"});
  }
  if (!closed_) replaceChoices(games_, games);
}

void ORVDemoWindowBase::takeScreenshot() {
  // Holding the pointer here keeps the web view alive until the snapshot is done.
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
