// The two faces of `orvane demo` over one ORVDemoSession: the scripted run
// without a person (headless, under a virtual display) and the window a
// person uses. Both run on the main thread, their toolkit (GTK or Qt) started.
#pragma once

#include <memory>
#include <string>

#include "orvane/ORVView.h"

class ORVDemoSession;
class ORVMainLoop;
class ORVToolkit;

struct ORVDemoRun {
  // The game to join.
  std::string gameId;
  // True for the sample games: the page must confirm each gift, barrage
  // comment and option it showed (GIFT_SHOWN, BARRAGE_SHOWN, OPTION_APPLIED).
  bool requirePageConfirmations = true;
  // Where the PNG of the game view goes.
  std::string screenshotPath;
};

// Prints one line of the demo's own on standard output, whole. Any thread.
void ORVDemoSay(const std::string& line);

// Joins the game, shows it, and steps through a session: page ready, a gift
// and a barrage comment that the game shows, a custom option, the game list,
// a screenshot, leaving. Prints each step and each callback as it arrives.
// Answers 0 when every step did what it should, else 1 after naming the
// failing step.
int ORVRunHeadlessDemo(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                       const ORVDemoRun& run);

// Shows the game beside the host's controls (gift, barrage, game list,
// language, theme, leave, screenshot) and a live pane of every call and
// callback, until the window is closed. Answers 0. ORVRunDemoWindow is the
// GTK window, ORVRunQtDemoWindow the Qt Widgets one.
int ORVRunDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run);
int ORVRunQtDemoWindow(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                       const ORVDemoRun& run);

// The dev loop's face without the host's controls (`--watch --headless`):
// shows the game in a window and prints every call and callback as it comes
// (the page's console lines and errors among them), until SIGINT or SIGTERM.
// The caller's folder watch reloads the game meanwhile. Answers 0, or 1 when
// no window could be shown.
int ORVRunWatchedDemo(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit, const ORVDemoRun& run);
