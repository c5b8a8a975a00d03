// A page floods its host through the engine, on the Qt backend: as
// ORVPageFloodBench.cpp, in a real Qt WebEngine view. Needs a display.
#include "bench/ORVBenchFlood.h"
#include "bench/ORVBenchShownQtGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  const orvbench::FloodOptions flood = orvbench::parseFloodOptions(argc, argv);
  orvbench::Options options;
  options.dir = flood.dir;
  orvbench::ShownQtGame game(argc, argv, options);
  auto& delegate = game.delegate;
  orvbench::runQtFor(1.0);

  orvbench::HostWatch watch(ORVPlatform::current()->mainQueue());
  orvbench::engine().setOptionWithOperationId(1, "BENCH_FLOOD", orvbench::floodArgs(flood));
  orvbench::runQtUntil([&] { return delegate->counts.load() > 0; }, "the end of the flood", 300);
  // What was in flight is handled meanwhile.
  orvbench::runQtFor(0.5);
  watch.stop();

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.window.reset();
  orvbench::reportFlood(flood, watch, orvbench::reportFigure);
  return 0;
}
