// Time to a ready game through the engine, on either toolkit: with the
// window shown and the engine set up (INFO logging to a file), the clock runs
// from loadGameWithOptions() (the signed join through the engine's curl
// client, the web view made, its bridge scripts installed, the page fetched
// and run) until the delegate hears the page's "ready" message. With --load
// later the same game is first loaded, heard ready and left, and the second
// load is timed; --delay MS as in ORVBenchReady.h. The figure is
// milliseconds. Needs a display.
#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchReady.h"
#include "bench/ORVBenchShownGame.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::ReadyOptions options = orvbench::parseReadyOptions(argc, argv);
  orvbench::EngineProgram program(argc, argv, options.common.dir);
  orvbench::Toolkit& toolkit = *program.toolkit;
  auto service = orvbench::startDelayedService(options.delayMs);
  std::shared_ptr<ORVView> container = toolkit.createContainerView();
  toolkit.showWindow(container);
  toolkit.runUntil([&] { return toolkit.windowShown(*container); }, "the window to be shown");
  auto delegate = std::make_shared<orvbench::CountingDelegate>();
  orvbench::setUpEngine(*service, delegate, program.dir.path(),
                        static_cast<ORVUInteger>(options.common.level));

  long loads = 0;
  const double elapsed = orvbench::timeReadyLoad(
      container, *delegate, options.later,
      [&toolkit](const auto& done, const char* what) { toolkit.runUntil(done, what); }, &loads);
  toolkit.closeWindow();
  if (delegate->ready.load() != loads || delegate->messages.load() != loads) {
    std::fprintf(stderr, "the timed load's first message was not the page's ready message\n");
    return 1;
  }
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
