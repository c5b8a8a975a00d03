// Memory of one game shown through the engine on the Qt backend: the
// benchmark page joined at the reference service and shown in a Qt WebEngine
// view, its first message heard, INFO logging to a file on; after a short
// settling time the figure is this process's memory in MiB: resident (VmRSS)
// or private (--report private, ORVBenchMemory.h). Chromium's render process,
// alike for both sides, is not counted. Needs a display.
#include "bench/ORVBenchMemory.h"
#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchShownQtGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::MemoryOptions memory = orvbench::parseMemoryOptions(argc, argv);
  const orvbench::Options& options = memory.common;
  orvbench::ShownQtGame game(argc, argv, options);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  orvbench::runQtFor(1.0);
  double figure = orvbench::memoryFigure(memory);

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  game.window.reset();
  orvbench::reportFigure(figure);
  return 0;
}
