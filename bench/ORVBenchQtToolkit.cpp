// The benchmark toolkit seam over Qt Widgets and Qt WebEngine. The program's
// default platform is the Qt backend's (OrvaneGameEngineKit::Qt).
#include <QApplication>
#include <QWidget>

#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchToolkit.h"
#include "orvane/qt/ORVQt.h"

namespace orvbench {
namespace {

// Holds the QApplication and one top-level window for a benchmark program. startToolkit() makes
// the application first, the container's widget then goes into the window, and the run calls
// process Qt events until a condition or a time is met.
class QtToolkit : public Toolkit {
 public:
  explicit QtToolkit(std::unique_ptr<QApplication> app) : app_(std::move(app)) {}
  ~QtToolkit() override { closeWindow(); }

  std::shared_ptr<ORVView> createContainerView() override {
    auto container = ORVQt::createContainerView();
    if (!container) {
      std::fprintf(stderr, "the Qt backend made no container view\n");
      std::exit(1);
    }
    return container;
  }
  void showWindow(const std::shared_ptr<ORVView>& container) override {
    // The window becomes the widget's Qt parent, so closing it deletes the widget too.
    window_ = showQtWindow(ORVQt::widgetOf(container));
  }
  bool windowShown(const ORVView& container) override {
    // False before showWindow() and after closeWindow(), when window_ is null.
    return window_ && window_->isVisible() && container.bounds().width > 0;
  }
  void closeWindow() override { window_.reset(); }
  void runFor(double seconds) override { runQtFor(seconds); }

 protected:
  void runLoopUntil(const std::function<bool()>& done, const char* what, int seconds) override {
    runQtUntil(done, what, seconds);
  }

 private:
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QWidget> window_;  // declared after app_: goes first
};

}  // namespace

std::unique_ptr<Toolkit> startToolkit(int& argc, char** argv) {
  // QApplication keeps a reference to argc, so the caller's argc and argv must outlive the
  // toolkit.
  return std::make_unique<QtToolkit>(startQtOrSkip(argc, argv));
}

}  // namespace orvbench
