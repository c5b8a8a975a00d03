// Many games joined, played and left one after another in one Qt host: each
// game view leaves nothing behind (its widget, page and web channel go, no
// widget stays), and the host's resident memory stays flat after a warm-up.
// Rounds: ORVANE_SOAK_ROUNDS (default 300).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "orvane/qt/ORVQt.h"
#include "tests/qt/ORVQtRealView.h"
#include "tests/realview/ORVGameFixture.h"

namespace orvtest {
namespace {

// This process's resident memory, in KiB (VmRSS); 0 when it cannot be read.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

int webEngineViewsAlive() {
  int alive = 0;
  for (QWidget* widget : QApplication::allWidgets()) {
    if (qobject_cast<QWebEngineView*>(widget)) ++alive;
  }
  return alive;
}

class ORVQtSoakTest : public ORVRealGameTest {};

TEST_P(ORVQtSoakTest, JoinPlayLeaveRoundsLeaveNothingBehindAndTheHostStaysFlat) {
  const char* setting = std::getenv("ORVANE_SOAK_ROUNDS");
  const int rounds = setting ? std::max(40, std::atoi(setting)) : 300;
  const int warmUp = rounds / 5;
  // Qt WebEngine makes a widget or two of its own with the first view and keeps them: counted after round 1.
  int widgetsKept = -1;
  long atWarmUp = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(joinEcho());
    auto* view = qobject_cast<QWebEngineView*>(ORVQt::widgetOf(engine().webview()));
    ASSERT_NE(view, nullptr);
    QPointer<QWebEngineView> watchedView = view;
    QPointer<QWebEnginePage> watchedPage = view->page();
    QPointer<QWebChannel> watchedChannel = view->page()->webChannel();
    std::weak_ptr<ORVWebView> watchedWebView = engine().webview();
    ASSERT_EQ(echoOf("PLAY", R"({"round":1})")["optionId"], "PLAY");
    ASSERT_EQ(engine().leaveGame(), ORVStatusOK);
    // Everything of the game view goes once the main loop has run.
    ASSERT_TRUE(runUntil(
        [&] {
          return watchedView.isNull() && watchedPage.isNull() && watchedChannel.isNull() &&
                 watchedWebView.expired() && childCount() == 0;
        },
        30));
    ASSERT_EQ(webEngineViewsAlive(), 0);
    const int widgets = static_cast<int>(QApplication::allWidgets().size());
    if (widgetsKept < 0) widgetsKept = widgets;
    ASSERT_EQ(widgets, widgetsKept) << "a widget of an earlier game stays";
    if (round == warmUp) atWarmUp = residentKiB();
  }
  const long atEnd = residentKiB();
  const double perRound = static_cast<double>(atEnd - atWarmUp) / (rounds - warmUp);
  std::printf("resident: %ld KiB after %d rounds, %ld KiB after %d; %.1f KiB a round\n", atWarmUp, warmUp,
              atEnd, rounds, perRound);
  // A generous bound: a view left behind costs far more than this a round.
  EXPECT_LT(perRound, 96.0) << atWarmUp << " KiB -> " << atEnd << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Qt, ORVQtSoakTest, ::testing::Values(&qtToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
