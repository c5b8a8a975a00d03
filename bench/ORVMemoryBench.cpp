// Memory of one game shown through the engine: the benchmark page joined at
// the reference service and shown in a WebKitGTK web view, its first message
// heard, INFO logging to a file on; after a short settling time the figure is
// this process's resident memory (VmRSS) in MiB. The web content runs in
// WebKit's own processes, alike for both sides, and is not counted.
// Needs a display.
#include <gtk/gtk.h>

#include "bench/ORVBenchEngineHost.h"
#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchSupport.h"
#include "orvane/ORVLogger.h"
#include "orvane/gtk/ORVGtk.h"

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 1, 1);
  orvbench::ScratchDir dir(options.dir);
  orvbench::initGtkOrSkip();
  ORVPlatform::setCurrent(std::make_shared<orvbench::DesktopPlatformWithMemoryKeychain>());
  auto service = orvbench::startService();
  std::shared_ptr<ORVView> container = ORVGtk::createContainerView();
  GtkWidget* window = orvbench::showWindow(ORVGtk::widgetOf(container));
  auto delegate = std::make_shared<orvbench::CountingDelegate>();
  orvbench::setUpEngine(*service, delegate, dir.path());
  orvbench::loadBenchGame(container);
  orvbench::runUntil([&] { return delegate->ready.load() > 0; }, "the page's ready message");
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  orvbench::runFor(1.0);
  double resident = orvbench::residentMiB();

  orvbench::engine().leaveGame();
  ORVLogger::sharedLogger().writeQueue()->waitUntilIdle();
  gtk_widget_destroy(window);
  orvbench::reportFigure(resident);
  return 0;
}
