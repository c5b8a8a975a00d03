// The benchmark toolkit seam over GTK 3 and WebKitGTK.
#include <gtk/gtk.h>

#include "bench/ORVBenchGtk.h"
#include "bench/ORVBenchToolkit.h"
#include "orvane/gtk/ORVGtk.h"

namespace orvbench {
namespace {

// Lets a benchmark program run on GTK without naming it: startToolkit() readies GTK, then the
// program gets a container view, hands its widget over to be shown in a window and turns the main
// loop through the shared GTK helpers.
class GtkToolkit : public Toolkit {
 public:
  std::shared_ptr<ORVView> createContainerView() override {
    auto container = ORVGtk::createContainerView();
    if (!container) {
      std::fprintf(stderr, "the GTK backend made no container view\n");
      std::exit(1);
    }
    return container;
  }
  void showWindow(const std::shared_ptr<ORVView>& container) override {
    // Qualified because this member's own name hides the free function.
    window_ = orvbench::showWindow(ORVGtk::widgetOf(container));
  }
  // A container still 0 wide counts as not shown.
  bool windowShown(const ORVView& container) override { return container.bounds().width > 0; }
  void closeWindow() override {
    if (window_) gtk_widget_destroy(window_);
    // Cleared so that a second close destroys nothing.
    window_ = nullptr;
  }
  void runFor(double seconds) override { orvbench::runFor(seconds); }

 protected:
  void runLoopUntil(const std::function<bool()>& done, const char* what, int seconds) override {
    orvbench::runUntil(done, what, seconds);
  }

 private:
  GtkWidget* window_ = nullptr;
};

}  // namespace

std::unique_ptr<Toolkit> startToolkit(int&, char**) {
  initGtkOrSkip();
  return std::make_unique<GtkToolkit>();
}

}  // namespace orvbench
