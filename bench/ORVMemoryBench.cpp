// Memory of one game shown through the engine: the benchmark page joined at
// the reference service and shown in a WebKitGTK web view, its first message
// heard, INFO logging to a file on; after a short settling time the figure is
// this process's resident memory (VmRSS) in MiB. The web content runs in
// WebKit's own processes, alike for both sides, and is not counted.
// Needs a display.
#include <gtk/gtk.h>

#include "bench/ORVBenchShownGame.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1, 1);
  orvbench::ShownGame game(options);
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  orvbench::runFor(1.0);
  double resident = orvbench::residentMiB();

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  gtk_widget_destroy(game.window);
  orvbench::reportFigure(resident);
  return 0;
}
