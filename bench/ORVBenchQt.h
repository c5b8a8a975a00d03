// What the Qt WebEngine benchmark programs share, engine and baseline alike:
// a QApplication on the display (or the "skipped" exit when there is none),
// Chromium's sandbox off for a run as root, a shown window, and Qt's event
// loop run until a condition holds.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "bench/ORVBenchService.h"

namespace orvbench {

// The QApplication of a program, made before anything of Qt WebEngine. As
// root, Chromium refuses to start with its sandbox on: a run as root turns
// it off for itself, as a host must. Exits with kSkipped without a display.
inline std::unique_ptr<QApplication> startQtOrSkip(int& argc, char** argv) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    std::fprintf(stderr, "no display: Qt cannot start (run under xvfb-run)\n");
    std::exit(kSkipped);
  }
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  // The virtual display has no GPU: Chromium draws in software, alike for both sides.
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
  return std::make_unique<QApplication>(argc, argv);
}

// A shown 800x600 top-level window holding `child`, which fills it.
inline std::unique_ptr<QWidget> showQtWindow(QWidget* child) {
  auto window = std::make_unique<QWidget>();
  window->resize(800, 600);
  if (child) {
    child->setParent(window.get());
    child->setGeometry(0, 0, 800, 600);
  }
  window->show();
  return window;
}

// Runs Qt's event loop until `done` answers true. A program whose work never
// completes must not hang the harness: after `seconds` this prints `what` on
// standard error and exits non-zero.
inline void runQtUntil(const std::function<bool()>& done, const char* what, int seconds = 120) {
  QElapsedTimer clock;
  clock.start();
  // A periodic wake-up, so that a blocking round still sees the deadline.
  QTimer wake;
  wake.start(100);
  while (!done()) {
    if (clock.elapsed() > qint64{seconds} * 1000) {
      std::fprintf(stderr, "gave up waiting for %s after %d s\n", what, seconds);
      std::exit(1);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
}

// Runs Qt's event loop for `seconds`, handling whatever comes.
inline void runQtFor(double seconds) {
  bool over = false;
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&over] { over = true; });
  runQtUntil([&over] { return over; }, "the settling time", static_cast<int>(seconds) + 60);
}

}  // namespace orvbench
