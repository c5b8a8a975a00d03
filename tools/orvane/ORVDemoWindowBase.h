// What the demo's window does whatever the toolkit draws it with: the run
// (join, the pane's lines from every thread, until the window closes), what
// each control offers and does, the game list read from its answer, the
// screenshot. Each toolkit's window builds its widgets, writes its pane and
// calls the actions below from its controls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvane/ORVView.h"
#include "tools/orvane/ORVDemo.h"

class ORVDemoSession;
class ORVMainLoop;
class ORVToolkit;
struct ORVDemoEvent;

class ORVDemoWindowBase : public std::enable_shared_from_this<ORVDemoWindowBase> {
 public:
  static constexpr int kViewWidth = 480;
  static constexpr int kViewHeight = 720;
  // The column of controls beside the game, and the window around both.
  static constexpr int kControlsWidth = 500;
  static constexpr int kWindowWidth = kViewWidth + 520;

  // What the controls show, alike in every toolkit.
  static constexpr const char* kTitle = "Orvane demo";
  static constexpr const char* kGiftSection = "Gift (SEND_GIFT)";
  static constexpr const char* kBarrageSection = "Barrage comment (SEND_BARRAGE)";
  static constexpr const char* kBarragePlaceholder = "Say something to the room";
  static constexpr const char* kGamesSection = "Games (GET_GAME_LIST)";
  static constexpr const char* kPageSection = "Page options (window.notifyMessage)";
  static constexpr const char* kPaneSection = "Calls, callbacks, page messages and the game's life";
  static constexpr const char* kGiftNames[] = {"rose", "rocket", "star", "crown"};
  static constexpr int kFirstGift = 1;  // of kGiftNames, chosen at the start
  static constexpr int kMinGiftCount = 1;
  static constexpr int kMaxGiftCount = 20;
  static constexpr int kFirstGiftCount = 3;
  static constexpr const char* kLanguages[] = {"en", "zh", "es"};
  static constexpr const char* kThemes[] = {"night", "day"};  // the first chosen at the start

  ORVDemoWindowBase(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run)
      : session_(session), loop_(loop), toolkit_(toolkit), run_(run) {}
  virtual ~ORVDemoWindowBase() = default;

  // Builds and shows the window, joins the game, and runs until the window closes.
  int run();

 protected:
  // A game of the list: its id, and the text the list shows for it.
  struct ListedGame {
    std::string id;
    std::string label;
  };

  // Makes and shows the window, with the game's container in container_.
  virtual void build() = 0;
  // Writes a line at the end of the pane. Main thread.
  virtual void append(const std::string& line) = 0;
  // Puts the games of the list's answer into the list, the first chosen. Main thread.
  virtual void showGames(const std::vector<ListedGame>& games) = 0;
  // Takes the window down once the run has ended. Main thread.
  virtual void tearDown() {}

  // The heading above the controls: the game service, the room and the player.
  std::string about() const;

  // What the controls do. Main thread.
  void sendGift(const std::string& name, int count);
  // False (nothing sent) for an empty comment; the caller then keeps its text.
  bool sendBarrage(const std::string& text);
  // Joins the game chosen in the list; empty `gameId`: none is chosen yet.
  void loadGame(const std::string& gameId);
  void setLanguage(const std::string& code);
  void setTheme(const std::string& theme);
  void restartGame();
  void pauseGame();
  void leaveGame();
  void reloadGame();
  // The person closes the window: the game leaves its container before the
  // window takes the container down, once.
  void windowClosing();
  // The window is gone: the run ends.
  void windowClosed() { closed_ = true; }

  // Appends a line to the pane; from any thread (carried to the main thread).
  void show(const std::string& line);
  // Asks for the game list; its answer fills the list.
  void askForGameList();
  // Writes a screenshot of the game view to the run's screenshot path.
  void takeScreenshot();
  int64_t next();

  ORVDemoSession& session_;
  ORVMainLoop& loop_;
  ORVToolkit& toolkit_;
  const ORVDemoRun& run_;
  std::shared_ptr<ORVView> container_;
  bool closed_ = false;  // main thread only

 private:
  void gameListArrived(const ORVDemoEvent& event);

  int64_t listOperation_ = -1;  // main thread only
};
