// Time to a ready game through the engine on the Qt backend: with the window
// shown and the engine set up (INFO logging to a file), the clock runs from
// loadGameWithOptions() (the signed join through the engine's curl client,
// the Qt WebEngine view made with its bridge scripts, the page fetched and
// run) until the delegate hears the page's "ready" message. --load later and
// --delay MS as in ORVBenchReady.h. The figure is milliseconds. Needs a
// display.
#include <QApplication>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchReady.h"
#include "orvane/ORVLogger.h"
#include "orvane/qt/ORVQt.h"

int main(int argc, char** argv) {
  orvbench::ReadyOptions options = orvbench::parseReadyOptions(argc, argv);
  orvbench::ScratchDir dir(options.common.dir);
  auto app = orvbench::startQtOrSkip(argc, argv);
  // The program's default platform is the Qt backend's (OrvaneGameEngineKit::Qt).
  ORVPlatform::setCurrent(std::make_shared<orvbench::DesktopPlatformWithMemoryKeychain>());
  auto service = orvbench::startDelayedService(options.delayMs);
  std::shared_ptr<ORVView> container = ORVQt::createContainerView();
  if (!container) {
    std::fprintf(stderr, "the Qt backend made no container view\n");
    return 1;
  }
  std::unique_ptr<QWidget> window = orvbench::showQtWindow(ORVQt::widgetOf(container));
  orvbench::runQtUntil([&] { return window->isVisible() && container->bounds().width > 0; },
                       "the window to be shown");
  auto delegate = std::make_shared<orvbench::CountingDelegate>();
  orvbench::setUpEngine(*service, delegate, dir.path(), static_cast<ORVUInteger>(options.common.level));

  long loads = 0;
  const double elapsed = orvbench::timeReadyLoad(
      container, *delegate, options.later,
      [](const auto& done, const char* what) { orvbench::runQtUntil(done, what); }, &loads);
  window.reset();
  if (delegate->ready.load() != loads || delegate->messages.load() != loads) {
    std::fprintf(stderr, "the timed load's first message was not the page's ready message\n");
    return 1;
  }
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
