// The Qt backend as the toolkit of the shared real-view cases.
#include "tests/qt/ORVQtRealView.h"

#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "orvane/qt/ORVQt.h"
#include "tests/qt/ORVQtTestSupport.h"
#include "tests/support/ORVTestProcesses.h"

namespace orvtest {
namespace {

// Null when the web view's widget is not a QWebEngineView. The methods below use the result
// unchecked, so they need a web view with a live Qt widget.
QWebEnginePage* pageOf(const std::shared_ptr<ORVWebView>& webView) {
  auto* view = qobject_cast<QWebEngineView*>(ORVQt::widgetOf(webView));
  return view ? view->page() : nullptr;
}

// Width first: a widget 400 wide and 300 high gives "400x300".
std::string sizeOf(const QWidget* widget) {
  return std::to_string(widget->width()) + "x" + std::to_string(widget->height());
}

// Holds the top-level window and the container view whose widget is its child. The tests reach the
// container only through container().
class QtTestWindow : public ORVTestWindow {
 public:
  QtTestWindow() {
    window_ = std::make_unique<QWidget>();
    window_->resize(400, 300);
    container_ = ORVQt::createContainerView();
    if (container_) {
      QWidget* widget = ORVQt::widgetOf(container_);
      // Parented before the window is shown: Qt shows children along with their parent, but a
      // child added to a visible window stays hidden until it is shown itself.
      widget->setParent(window_.get());
      widget->setGeometry(0, 0, 400, 300);
    }
    window_->show();
  }
  ~QtTestWindow() override {
    // The container goes first, while its parent window still exists. The predicate below never
    // holds, so that last call ends at its limit of 0 seconds instead of waiting for a condition.
    container_.reset();
    window_.reset();
    runEventLoopUntil([] { return false; }, 0);
  }

  std::shared_ptr<ORVView> container() const override { return container_; }
  // The container is placed by hand in the window (no layout): both are resized.
  void resize(int width, int height) override {
    // Needs the window open: destroyWindow() leaves window_ null.
    window_->resize(width, height);
    ORVQt::widgetOf(container_)->setGeometry(0, 0, width, height);
  }
  // Drops the window alone, and Qt deletes child widgets with their parent. container_ keeps its
  // view object, so a test can go on using that after its window is gone.
  void destroyWindow() override { window_.reset(); }
  int childCount() const override {
    // Direct children only, so the widgets Qt WebEngine nests inside a web view do not add to the
    // count.
    return static_cast<int>(
        ORVQt::widgetOf(container_)->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size());
  }

 private:
  std::unique_ptr<QWidget> window_;
  std::shared_ptr<ORVView> container_;
};

// The web view's widget and its page, through QPointer: a connection to
// `destroyed` could be cut by the object's owner.
class QtObjectWatch : public ORVWebViewObjectWatch {
 public:
  void watch(const std::shared_ptr<ORVWebView>& webView) override {
    auto* view = qobject_cast<QWebEngineView*>(ORVQt::widgetOf(webView));
    // A failed ASSERT returns from this method, so nothing is recorded for a widget of another
    // type.
    ASSERT_NE(view, nullptr);
    watched_.emplace_back(view);
    watched_.emplace_back(view->page());
  }
  // Entries stay after their objects die, as null pointers. One watched web view gives watched()
  // 2, while alive() falls from 2 to 0 as view and page are deleted.
  int watched() const override { return static_cast<int>(watched_.size()); }
  int alive() const override {
    return static_cast<int>(std::count_if(watched_.begin(), watched_.end(),
                                          [](const QPointer<QObject>& object) { return !object.isNull(); }));
  }

 private:
  std::vector<QPointer<QObject>> watched_;
};

// Keeps no state of its own, so one const instance can serve all the test suites.
class QtToolkit : public ORVRealViewToolkit {
 public:
  std::string name() const override { return "Qt"; }
  std::shared_ptr<ORVPlatform> createPlatform() const override { return ORVQt::createPlatform(); }
  std::unique_ptr<ORVTestWindow> openWindow(std::string*) const override {
    // Qt needs its application object before the first QWidget is made. The string argument is
    // left untouched.
    testApplication();
    return std::make_unique<QtTestWindow>();
  }
  bool runUntil(const std::function<bool()>& done, int seconds) const override {
    return runEventLoopUntil(done, seconds);
  }
  // Chromium's render processes below this one: the QtWebEngineProcesses that
  // its zygote (a QtWebEngineProcess too) forks.
  std::set<pid_t> pageProcesses() const override { return descendantProcesses("QtWebEngineProcess", true); }
  std::unique_ptr<ORVWebViewObjectWatch> watchObjects() const override {
    return std::make_unique<QtObjectWatch>();
  }
  bool standsIn(const std::shared_ptr<ORVWebView>& webView,
                const std::shared_ptr<ORVView>& container) const override {
    QWidget* widget = ORVQt::widgetOf(webView);
    // Only the direct parent counts: a web view nested deeper in the container does not stand in
    // it.
    return widget && widget->parentWidget() == ORVQt::widgetOf(container);
  }
  bool shows(const std::shared_ptr<ORVView>& container,
             const std::shared_ptr<ORVView>& subview) const override {
    QWidget* widget = ORVQt::widgetOf(subview);
    // isVisible() is also false while an ancestor is hidden, so the window itself must be shown.
    return widget && widget->parentWidget() == ORVQt::widgetOf(container) && widget->isVisible();
  }
  bool fills(const std::shared_ptr<ORVWebView>& webView,
             const std::shared_ptr<ORVView>& container) const override {
    // geometry() is relative to the parent, so the match is the container's size at 0,0, not the
    // container's own geometry.
    return ORVQt::widgetOf(webView)->geometry() == QRect(QPoint(0, 0), ORVQt::widgetOf(container)->size());
  }
  bool standsAt(const std::shared_ptr<ORVWebView>& webView, const ORVRect& frame) const override {
    // Casts cut fractions off: a frame at x 10.7 is expected at 10.
    return ORVQt::widgetOf(webView)->geometry() == QRect(static_cast<int>(frame.x), static_cast<int>(frame.y),
                                                         static_cast<int>(frame.width),
                                                         static_cast<int>(frame.height));
  }
  // A widget taken out of its parent stays alive with the view: it must be hidden too.
  bool isOutOf(const std::shared_ptr<ORVWebView>& webView,
               const std::shared_ptr<ORVView>& container) const override {
    QWidget* widget = ORVQt::widgetOf(webView);
    // findChildren searches the whole tree below the container, so a web view left at any depth
    // makes this false.
    return widget->parentWidget() == nullptr && !widget->isVisible() &&
           ORVQt::widgetOf(container)->findChildren<QWebEngineView*>().isEmpty();
  }
  std::string pageRunning(const std::string& script) const override {
    // Encoding keeps the script whole inside the URL: a raw "#" would start the fragment and cut
    // the page short, so it becomes "%23". The script must not contain a closing script tag, which
    // would end it early.
    return "data:text/html;charset=utf-8," +
           QUrl::toPercentEncoding(QString::fromStdString("<!DOCTYPE html><script>" + script + "</script>"))
               .toStdString();
  }
  // Qt's error domains and Chromium's net error codes.
  ORVExpectedLoadFailure expectedFailure(ORVLoadFailureCause cause) const override {
    // There is no default case, so a compiler can warn when a new cause is not handled. A value
    // outside the enumerators falls through to the empty expectation.
    switch (cause) {
      case ORVLoadFailureCause::ClosedPort:
        return {"ConnectionErrorDomain", -102, "ERR_CONNECTION_REFUSED"};
      case ORVLoadFailureCause::UnknownAuthority:
        return {"CertificateErrorDomain", -202, "the TLS certificate was refused"};
      case ORVLoadFailureCause::PeerWithoutTls:
        return {"ConnectionErrorDomain", -107, "ERR_SSL_PROTOCOL_ERROR"};
    }
    return {};
  }
  // Chromium's error page is up once it has loaded (the page leaves the
  // blank data: address it starts with); then it is given a second to settle.
  bool waitForErrorPage(const std::shared_ptr<ORVWebView>& webView, const std::string&,
                        int seconds) const override {
    // The result is taken before the settling wait, which runs even when the error page did not
    // come in time. The page must exist throughout, as each check reads its URL.
    const bool shown = runEventLoopUntil([&] { return pageOf(webView)->url().scheme() != "data"; }, seconds);
    runEventLoopUntil([] { return false; }, 1);
    return shown;
  }
  bool isLoading(const std::shared_ptr<ORVWebView>& webView) const override {
    return pageOf(webView)->isLoading();
  }
  // The page's profile.
  ORVWebsiteDataStore websiteDataOf(const std::shared_ptr<ORVWebView>& webView) const override {
    QWebEngineProfile* profile = pageOf(webView)->profile();
    // Whether this is the default profile is decided by identity, not by comparing paths or
    // settings.
    return {profile, profile == QWebEngineProfile::defaultProfile(), profile->isOffTheRecord(),
            profile->persistentStoragePath().toStdString(), profile->cachePath().toStdString()};
  }
  std::vector<std::string> defaultWebsiteDataFolders() const override {
    QWebEngineProfile* defaults = QWebEngineProfile::defaultProfile();
    std::vector<std::string> folders;
    for (const QString& place : {defaults->persistentStoragePath(), defaults->cachePath()}) {
      // A path Qt leaves empty names no folder and is skipped, so the list may be empty.
      if (!place.isEmpty()) folders.push_back(place.toStdString());
    }
    return folders;
  }
  std::string sizesOf(const std::shared_ptr<ORVWebView>& webView,
                      const std::shared_ptr<ORVView>& container) const override {
    // Reads like "web 400x300 container 400x300" when the web view fills its container.
    return "web " + sizeOf(ORVQt::widgetOf(webView)) + " container " + sizeOf(ORVQt::widgetOf(container));
  }
};

}  // namespace

const ORVRealViewToolkit& qtToolkit() {
  // Made at the first call and kept until the program ends, so the suites can hold its address as
  // their test parameter.
  static const QtToolkit toolkit;
  return toolkit;
}

}  // namespace orvtest
