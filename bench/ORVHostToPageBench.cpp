// host -> page through the engine, on either toolkit: N custom set-options
// (BENCH_TICK) on the main thread, each a script call into the benchmark
// page, which counts them and posts the count back when it has them all. The
// clock runs from the first call until the delegate hears the count. INFO
// logging to a file is on. The figure is set-options per second. Needs a
// display.
#include <string>
#include <vector>

#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 5000, 100);
  orvbench::ShownGame game(argc, argv, options);
  auto& delegate = game.delegate;

  const long count = options.count;
  std::vector<std::string> args;
  for (long i = 0; i < count; ++i) args.push_back(orvbench::tickArgs(i, count));
  double start = orvbench::now();
  for (long i = 0; i < count; ++i) {
    if (orvbench::engine().setOptionWithOperationId(i, "BENCH_TICK", args[static_cast<size_t>(i)]) !=
        ORVStatusOK) {
      std::fprintf(stderr, "set-option %ld was refused\n", i);
      return 1;
    }
  }
  game.toolkit->runUntil([&] { return delegate->counts.load() > 0; }, "the page's count");
  double elapsed = orvbench::now() - start;

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.toolkit->closeWindow();
  const std::string expected = "{\"count\":" + std::to_string(count) + "}";
  if (delegate->lastCount() != expected) {
    std::fprintf(stderr, "the page counted %s, not %s\n", delegate->lastCount().c_str(), expected.c_str());
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
