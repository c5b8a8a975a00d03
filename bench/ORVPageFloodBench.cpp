// A page floods its host through the engine, on either toolkit: the
// benchmark page, shown in a real web view (WebKitGTK or Qt WebEngine),
// posts a million small messages (--flood posts), one 100 MB string (one) or
// eight (eight), or 64 strings just within the message limit (atlimit) in
// one go, or nothing (none, the baseline); the program watches the host
// while the page floods and until the page says it is done
// (bench/ORVBenchFlood.h). The figure is the peak resident memory above the
// level before the flood, in MiB (--report peak), or the longest wait of a
// cheap task of the main queue, in ms (--report answer). Needs a display.
#include "bench/ORVBenchFlood.h"
#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  const orvbench::FloodOptions flood = orvbench::parseFloodOptions(argc, argv);
  orvbench::Options options;
  options.dir = flood.dir;
  orvbench::ShownGame game(argc, argv, options);
  auto& delegate = game.delegate;
  game.toolkit->runFor(1.0);

  orvbench::HostWatch watch(ORVPlatform::current()->mainQueue());
  orvbench::engine().setOptionWithOperationId(1, "BENCH_FLOOD", orvbench::floodArgs(flood));
  game.toolkit->runUntil([&] { return delegate->counts.load() > 0; }, "the end of the flood", 300);
  // What was in flight is handled meanwhile.
  game.toolkit->runFor(0.5);
  watch.stop();

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.toolkit->closeWindow();
  orvbench::reportFlood(flood, watch, orvbench::reportFigure);
  return 0;
}
