// Join to first page message through the engine: with the window shown and
// the engine set up, the clock runs from loadGameWithOptions() (the signed
// join through the real curl client at the reference service on loopback,
// the web view made and the page loaded) until the delegate hears the page's
// first message. INFO logging to a file is on. The figure is milliseconds.
// Needs a display.
#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1, 1);
  orvbench::EngineProgram program(argc, argv, options.dir);
  orvbench::Toolkit& toolkit = *program.toolkit;
  auto service = orvbench::startService();
  std::shared_ptr<ORVView> container = toolkit.createContainerView();
  toolkit.showWindow(container);
  toolkit.runUntil([&] { return toolkit.windowShown(*container); }, "the window to be shown");
  auto delegate = std::make_shared<orvbench::CountingDelegate>();
  orvbench::setUpEngine(*service, delegate, program.dir.path(), static_cast<ORVUInteger>(options.level));

  double start = orvbench::now();
  orvbench::loadBenchGame(container);
  toolkit.runUntil([&] { return delegate->messages.load() > 0; }, "the page's first message");
  double elapsed = orvbench::now() - start;

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  toolkit.closeWindow();
  if (delegate->ready.load() != 1) {
    std::fprintf(stderr, "the first message was not the page's ready message\n");
    return 1;
  }
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
