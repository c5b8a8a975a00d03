// `orvane demo --watch --headless`: the game in a plain window, every event
// printed, until the command is interrupted.
#include <signal.h>

#include <chrono>
#include <memory>

#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVDemoSession.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

constexpr int kViewWidth = 540;
constexpr int kViewHeight = 720;

// Set by SIGINT or SIGTERM; the loop below looks at it after every round.
volatile sig_atomic_t gStopRequested = 0;

// The handler does nothing but set the flag, because little else is allowed inside a signal
// handler.
void stopRequested(int) { gStopRequested = 1; }

}  // namespace

int ORVRunWatchedDemo(ORVDemoSession& session, ORVMainLoop& loop, ORVToolkit& toolkit,
                      const ORVDemoRun& run) {
  std::unique_ptr<ORVToolWindow> window =
      toolkit.showWindow("orvane demo (watching)", kViewWidth, kViewHeight);
  if (!window) {
    ORVDemoSay(std::string(toolkit.name()) + " made no container view");
    return 1;
  }
  std::shared_ptr<ORVView> container = window->container();
  // Gives the toolkit up to five seconds to lay the view out, so the game is not loaded into a
  // zero-width container. On a timeout the run goes on anyway.
  loop.runUntil([&] { return container->bounds().width > 0; }, std::chrono::seconds(5));

  struct sigaction stop = {};
  stop.sa_handler = stopRequested;
  sigemptyset(&stop.sa_mask);
  struct sigaction previousInterrupt = {};
  struct sigaction previousTerminate = {};
  sigaction(SIGINT, &stop, &previousInterrupt);
  sigaction(SIGTERM, &stop, &previousTerminate);
  // Set before the first host call so that its callbacks are printed too. It runs on whichever
  // thread delivers the event.
  session.delegate().setListener([](const ORVDemoEvent& event) { ORVDemoSay("<- " + event.describe()); });
  session.useTestEndpoint();
  session.join(run.gameId, container);
  ORVDemoSay("watching: change a file of the game to reload it; Ctrl+C ends");
  while (!gStopRequested) loop.pumpOnce(std::chrono::milliseconds(100));
  ORVDemoSay("stopping");
  // Leaves while the listener is still set, so events raised during the call are printed.
  session.leave();
  session.delegate().setListener(nullptr);
  // From here a second Ctrl+C acts as it did before the watch.
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
  // Lets main-loop work left over from leaving run before the window is destroyed.
  loop.runFor(std::chrono::milliseconds(100));
  return 0;
}
