// What the demo's window does whatever the toolkit draws it with: the run
// (join, the pane's lines from every thread, until the window closes), the
// game list read from its answer, the screenshot. Each toolkit's window
// builds its widgets and writes its pane.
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
