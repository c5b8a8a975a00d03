// Memory of one game shown through the engine, on either toolkit: the
// benchmark page joined at the reference service and shown in a web view
// (WebKitGTK or Qt WebEngine), its first message heard, INFO logging to a
// file on; after a short settling time the figure is this process's memory
// in MiB: resident (VmRSS) or private (--report private, ORVBenchMemory.h).
// The web content runs in the web engine's own processes, alike for both
// sides of a row, and is not counted. Needs a display.
#include "bench/ORVBenchMemory.h"
#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::MemoryOptions memory = orvbench::parseMemoryOptions(argc, argv);
  const orvbench::Options& options = memory.common;
  orvbench::ShownGame game(argc, argv, options);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.toolkit->runFor(1.0);
  double figure = orvbench::memoryFigure(memory);

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.toolkit->closeWindow();
  orvbench::reportFigure(figure);
  return 0;
}
