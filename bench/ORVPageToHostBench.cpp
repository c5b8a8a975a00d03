// page -> host through the engine, on either toolkit: the benchmark page,
// joined at the reference service and shown in a real web view (WebKitGTK or
// Qt WebEngine), posts N messages (--count) of about S bytes (--size, 100 by
// default) at once; the clock runs from the host's ask until the delegate
// has heard every one. INFO logging to a file is on, as a host runs. The
// figure is messages per second. Needs a display.
#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 20000, 200);
  orvbench::ShownGame game(argc, argv, options);
  auto& delegate = game.delegate;

  const long count = orvbench::postCount(options);
  double start = orvbench::now();
  orvbench::engine().setOptionWithOperationId(1, "BENCH_POST", orvbench::postArgs(count, options.size));
  game.toolkit->runUntil([&] { return delegate->benchMessages.load() >= count; },
                         "every message of the page");
  double elapsed = orvbench::now() - start;

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.toolkit->closeWindow();
  if (delegate->benchMessages.load() != count || delegate->other.load() != 0) {
    std::fprintf(stderr, "the delegate heard %ld messages of %ld (and %ld others)\n",
                 delegate->benchMessages.load(), count, delegate->other.load());
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
