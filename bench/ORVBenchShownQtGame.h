// The benchmark game shown through the engine on the Qt backend, as the Qt
// engine programs all start: a QApplication on the display, the Qt platform
// with the keychain in memory, the reference service, a window holding the
// engine's container view, the engine set up with a counting delegate and
// INFO logging in the scratch folder, the game joined and its "ready" heard.
#pragma once

#include <QApplication>
#include <QWidget>
#include <memory>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/qt/ORVQt.h"

namespace orvbench {

// Exits (with the "skipped" status when there is no display) when a step fails.
struct ShownQtGame {
  ShownQtGame(int& argc, char** argv, const Options& options)
      : app(startQtOrSkip(argc, argv)), dir(options.dir) {
    // The program's default platform is the Qt backend's (OrvaneGameEngineKit::Qt).
    ORVPlatform::setCurrent(std::make_shared<DesktopPlatformWithMemoryKeychain>());
    service = startService();
    container = ORVQt::createContainerView();
    if (!container) {
      std::fprintf(stderr, "the Qt backend made no container view\n");
      std::exit(1);
    }
    window = showQtWindow(ORVQt::widgetOf(container));
    delegate = std::make_shared<CountingDelegate>();
    setUpEngine(*service, delegate, dir.path(), static_cast<ORVUInteger>(options.level));
    loadBenchGame(container);
    runQtUntil([this] { return delegate->ready.load() > 0; }, "the page's ready message");
  }

  std::unique_ptr<QApplication> app;
  ScratchDir dir;
  std::unique_ptr<ORVGameService> service;
  std::shared_ptr<ORVView> container;
  std::unique_ptr<QWidget> window;
  std::shared_ptr<CountingDelegate> delegate;
};

}  // namespace orvbench
