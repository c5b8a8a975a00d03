// The Qt toolkit of the `orvane` command: a QApplication on the display, the
// Qt backend's platform with its Qt WebEngine views, Qt's event loop, and a
// web view's snapshot grabbed from its widget.
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "orvane/qt/ORVQt.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVSnapshot.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

// A page that keeps Qt busy must not keep one round from ending.
constexpr int kMaxIterationsPerRound = 200;

class QtLoop : public ORVToolkitLoop {
 public:
  QtLoop() : dispatcher_(QCoreApplication::eventDispatcher()) {}

  void runReady() override {
    for (int i = 0; i < kMaxIterationsPerRound && dispatcher_->processEvents(QEventLoop::AllEvents); ++i) {
    }
    deleteDeferred();
  }
  void waitAndRun(std::chrono::milliseconds maxWait) override {
    // Blocks in the dispatcher until an event comes, a wake-up, or the timer.
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(static_cast<int>(maxWait.count()));
    dispatcher_->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    deleteDeferred();
  }
  void wake() override { dispatcher_->wakeUp(); }

 private:
  // Outside exec() Qt never deletes what was deleteLater()'d (Qt WebEngine
  // hands each gone view's parts over so): every game view left something
  // behind. Deleted here, as exec() would.
  static void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

  QAbstractEventDispatcher* const dispatcher_;  // the main thread's
};

class QtToolWindow : public ORVToolWindow {
 public:
  QtToolWindow(QWidget* window, std::shared_ptr<ORVView> container)
      : window_(window), container_(std::move(container)) {}
  std::shared_ptr<ORVView> container() override { return container_; }

 private:
  QPointer<QWidget> window_;  // the toolkit's: it goes with the toolkit
  std::shared_ptr<ORVView> container_;
};

class QtToolkit : public ORVToolkit {
 public:
  QtToolkit(std::unique_ptr<int> argc, std::unique_ptr<QApplication> app)
      : argc_(std::move(argc)), app_(std::move(app)) {}
  // The windows go before the application, as Qt needs.
  ~QtToolkit() override {
    for (const QPointer<QWidget>& window : windows_) delete window.data();
    loop_.runReady();
  }

  const char* name() const override { return "qt"; }
  std::shared_ptr<ORVPlatform> createPlatform() override { return ORVQt::createPlatform(); }
  ORVToolkitLoop& loop() override { return loop_; }

  std::unique_ptr<ORVToolWindow> showWindow(const std::string& title, int width, int height) override {
    std::shared_ptr<ORVView> container = ORVQt::createContainerView();
    if (!container) return nullptr;
    auto* window = new QWidget;
    window->setWindowTitle(QString::fromStdString(title));
    window->resize(width, height);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ORVQt::widgetOf(container));
    window->show();
    windows_.emplace_back(window);
    return std::make_unique<QtToolWindow>(window, std::move(container));
  }

  bool writeSnapshot(const std::shared_ptr<ORVWebView>& webView, ORVMainLoop& loop, const std::string& path,
                     ORVSnapshotInfo* info, std::string* error) override {
    QWidget* widget = webView ? ORVQt::widgetOf(webView) : nullptr;
    if (!widget) {
      *error = "there is no web view to take a snapshot of";
      return false;
    }
    // What Chromium has drawn by the end of the waiting work.
    loop.pumpOnce(std::chrono::milliseconds(0));
    QImage image = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) {
      *error = "Qt grabbed nothing of the web view";
      return false;
    }
    info->width = image.width();
    info->height = image.height();
    info->sampledColours = ORVSampledColours(image.constBits(), image.width(), image.height(),
                                             static_cast<int>(image.bytesPerLine()));
    if (!image.save(QString::fromStdString(path), "PNG")) {
      *error = "the PNG cannot be written at " + path;
      return false;
    }
    return true;
  }

 private:
  std::unique_ptr<int> argc_;  // QApplication keeps a reference to it
  std::unique_ptr<QApplication> app_;
  QtLoop loop_;
  std::vector<QPointer<QWidget>> windows_;
};

}  // namespace

std::unique_ptr<ORVToolkit> ORVStartQtToolkit(const std::string& command, std::string* error) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) {
    *error = "Qt needs a display (run under xvfb-run -a)";
    return nullptr;
  }
  // Chromium will not start as root with its sandbox on. This is the tool's
  // own choice for its own process: the library never makes it for a host.
  if (geteuid() == 0 && !std::getenv("QTWEBENGINE_DISABLE_SANDBOX")) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    std::fprintf(stderr, "%s: running as root: Chromium's sandbox is off for this process\n",
                 command.c_str());
  }
  static char name[] = "orvane";
  static char* argv[] = {name, nullptr};
  auto argc = std::make_unique<int>(1);
  auto app = std::make_unique<QApplication>(*argc, argv);
  return std::make_unique<QtToolkit>(std::move(argc), std::move(app));
}
