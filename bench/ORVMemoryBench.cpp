// Memory of one game shown through the engine: the benchmark page joined at
// the reference service and shown in a WebKitGTK web view, its first message
// heard, INFO logging to a file on; after a short settling time the figure is
// this process's memory in MiB: resident (VmRSS) or private (--report
// private, ORVBenchMemory.h). The web content runs in WebKit's own
// processes, alike for both sides, and is not counted.
// Needs a display.
#include <gtk/gtk.h>

#include "bench/ORVBenchMemory.h"
#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::MemoryOptions memory = orvbench::parseMemoryOptions(argc, argv);
  const orvbench::Options& options = memory.common;
  orvbench::ShownGame game(options);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  orvbench::runFor(1.0);
  double figure = orvbench::memoryFigure(memory);

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  gtk_widget_destroy(game.window);
  orvbench::reportFigure(figure);
  return 0;
}
