// The toolkit an engine benchmark shows its game with, GTK (WebKitGTK) or Qt
// (Qt WebEngine): each engine program has one body over this seam, built once
// with each toolkit (ORVBenchGtkToolkit.cpp, ORVBenchQtToolkit.cpp), so that
// both toolkits' rows measure the same steps.
#pragma once

#include <functional>
#include <memory>

#include "orvane/ORVView.h"

namespace orvbench {

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // The engine's container view of this toolkit; exits non-zero when none is made.
  virtual std::shared_ptr<ORVView> createContainerView() = 0;
  // Shows an 800x600 top-level window that `container` fills.
  virtual void showWindow(const std::shared_ptr<ORVView>& container) = 0;
  // Whether the window is on screen with the container at a size above zero.
  virtual bool windowShown(const ORVView& container) = 0;
  // Takes the window down.
  virtual void closeWindow() = 0;

  // Runs the toolkit's event loop until `done` answers true. A program whose
  // work never completes must not hang the harness: after `seconds` this
  // prints `what` on standard error and exits non-zero.
  void runUntil(const std::function<bool()>& done, const char* what, int seconds = 120) {
    runLoopUntil(done, what, seconds);
  }
  // Runs the event loop for `seconds`, handling whatever comes.
  virtual void runFor(double seconds) = 0;

 protected:
  virtual void runLoopUntil(const std::function<bool()>& done, const char* what, int seconds) = 0;
};

// Starts the toolkit this program is built with, on the display, before
// anything else of it; exits with kSkipped when there is no display.
std::unique_ptr<Toolkit> startToolkit(int& argc, char** argv);

}  // namespace orvbench
