// Time to a ready game through the engine: with the window shown and the
// engine set up (INFO logging to a file), the clock runs from
// loadGameWithOptions() (the signed join through the engine's curl client,
// the web view made, its bridge scripts installed, the page fetched and run)
// until the delegate hears the page's "ready" message. With --load later the
// same game is first loaded, heard ready and left, and the second load is
// timed. The figure is milliseconds. Needs a display.
#include <gtk/gtk.h>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchReady.h"
#include "orvane/ORVLogger.h"
#include "orvane/gtk/ORVGtk.h"

int main(int argc, char** argv) {
  orvbench::ReadyOptions options = orvbench::parseReadyOptions(argc, argv);
  orvbench::ScratchDir dir(options.common.dir);
  orvbench::initGtkOrSkip();
  ORVPlatform::setCurrent(std::make_shared<orvbench::DesktopPlatformWithMemoryKeychain>());
  auto service = orvbench::startDelayedService(options.delayMs);
  std::shared_ptr<ORVView> container = ORVGtk::createContainerView();
  GtkWidget* window = orvbench::showWindow(ORVGtk::widgetOf(container));
  orvbench::runUntil([&] { return container->bounds().width > 0; }, "the window to be shown");
  auto delegate = std::make_shared<orvbench::CountingDelegate>();
  orvbench::setUpEngine(*service, delegate, dir.path(), static_cast<ORVUInteger>(options.common.level));

  long loads = 0;
  const double elapsed = orvbench::timeReadyLoad(
      container, *delegate, options.later,
      [](const auto& done, const char* what) { orvbench::runUntil(done, what); }, &loads);
  gtk_widget_destroy(window);
  if (delegate->ready.load() != loads || delegate->messages.load() != loads) {
    std::fprintf(stderr, "the timed load's first message was not the page's ready message\n");
    return 1;
  }
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
