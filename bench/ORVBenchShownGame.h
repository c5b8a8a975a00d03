// The benchmark game shown through the engine, as the engine programs that
// need a display all start: GTK on the display, the desktop platform with the
// keychain in memory, the reference service, a window holding the engine's
// container view, the engine set up with a counting delegate and INFO logging
// in the scratch folder, the game joined and its "ready" message heard.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchService.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/gtk/ORVGtk.h"

namespace orvbench {

// Exits (with the "skipped" status when there is no display) when a step fails.
struct ShownGame {
  explicit ShownGame(const Options& options) : dir(options.dir) {
    initGtkOrSkip();
    ORVPlatform::setCurrent(std::make_shared<DesktopPlatformWithMemoryKeychain>());
    service = startService();
    container = ORVGtk::createContainerView();
    window = showWindow(ORVGtk::widgetOf(container));
    delegate = std::make_shared<CountingDelegate>();
    setUpEngine(*service, delegate, dir.path(), static_cast<ORVUInteger>(options.level));
    loadBenchGame(container);
    runUntil([this] { return delegate->ready.load() > 0; }, "the page's ready message");
  }

  ScratchDir dir;
  std::unique_ptr<ORVGameService> service;
  std::shared_ptr<ORVView> container;
  GtkWidget* window = nullptr;
  std::shared_ptr<CountingDelegate> delegate;
};

}  // namespace orvbench
