// ORVQtWebView: the game's web view in a Qt host, a QWebEngineView.
//
// Pages post with window.webkit.messageHandlers.<name>.postMessage(value),
// which the page bridge makes in the top frame alone (ORVQtPageBridge.h,
// platform/ORVPageBridge.h), within the budget ORVSettings gives when the view
// is made; the values reach the handlers as the tree every backend builds
// (platform/ORVPageScriptValue.h), in order and in slices that let Qt's event
// loop turn (platform/ORVPageInbox.h), with the top frame's origin. Script evaluation reports the script's
// exception. Every Qt call runs on the main thread: one asked elsewhere is carried there, in order. When the
// web view goes, it ends its pending evaluations (each completion then gets an error), drops its channels and
// deletes its QWebEnginePage and QWebEngineView, on the main thread. When the host deletes the widget first
// (with its window), later calls leave it alone.
//
// The load observer hears the top frame's loads from Qt's loadingChanged: a
// start once the navigation delegate let the load go, its commit (when the
// new document runs the bridge, at the latest with the finish), its finish,
// and a failure with Qt's error domain, Chromium's error code and text; a
// load the delegate refused or that was stopped or replaced by a newer one
// reports neither failure nor finish, and Chromium's error page is no load
// of its own. A certificate the web engine refused is a TLS failure naming
// the certificate's problem. It also hears the render process end, once per
// end; Qt tells nothing of its responsiveness.
//
// A page's dialogs (alert, confirm, prompt, beforeunload, file choosers, a
// server's or proxy's request for credentials) get their default answer at
// once, since Qt WebEngine wants each answer before its call returns and
// waiting would need a nested loop that stalls the host: the load observer
// hears of each with answerAwaited false. Permission requests, full screen,
// protocol handlers and file system access are refused, and window.open
// opens nothing.
//
// Web views are made in Qt's default profile, or in one that keeps website
// data in memory only (off the record) or under the host's folder
// (ORVSettings); one profile of each kind is made per process and reused.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVWebViewBase.h"
#include "platform/ORVPageInbox.h"

class QWebEngineView;
class QWebEnginePage;
class QWebEngineLoadingInfo;
class QWebEngineCertificateError;
class QWebChannel;
class QUrl;
class ORVQtContainerView;
class ORVQtPageBridge;

class ORVQtWebView : public ORVWebViewBase {
 public:
  // A new web view with `frame` in the profile that ORVSettings names, with
  // the web inspector in its context menu when ORVSettings::developerTools().
  // nullptr when not called on the main thread of a QApplication.
  static std::shared_ptr<ORVQtWebView> create(const ORVRect& frame);
  ~ORVQtWebView() override;

  // The view operations come from ORVWebViewBase; the channels and user
  // scripts are taken on the main thread alone (elsewhere registration
  // answers false), and url() is the address of the document the top frame
  // shows: the last load that committed, then any change within that document.

  // The QWebEngineView; nullptr once Qt deleted it. Main thread.
  QWebEngineView* widget() const;
  // Its page; nullptr once Qt deleted it. Main thread.
  QWebEnginePage* page() const;

  // The container it now stands in (nullptr: none).
  std::shared_ptr<ORVQtContainerView> superview() const;

 protected:
  const char* typeName() const override;
  bool nativeViewAlive() const override;
  void loadNative(const std::string& url) override;
  void evaluateNative(const std::string& script, ORVScriptCompletion done) override;
  void placeNative(const ORVRect& frame) override;
  void registryChanged(const std::optional<std::string>& newChannel) override;

 private:
  class Page;
  // What is known of the top frame's load in progress: main thread only.
  struct Load {
    bool inProgress = false;
    std::string url;             // its address without query and fragment, as far as it went
    bool startToReport = false;  // Qt said it started; not told yet
    bool refused = false;        // the navigation delegate refused it: nothing more is told
    bool failed = false;         // Qt said it failed (told or not)
    bool committed = false;      // its commit was told
    std::optional<std::string> certificateProblem;  // the peer's certificate was refused
    bool bridgeChecked = false;  // its document was asked whether the bridge's scripts ran in it
  };

  explicit ORVQtWebView(const ORVRect& frame);
  std::weak_ptr<ORVQtWebView> weakSelf();
  void connectPage();
  // Puts the bridge's scripts and the user scripts into the page, in order.
  void installScripts();
  bool shouldNavigate(const QUrl& url, int type, bool isMainFrame);
  void loadingChanged(const QWebEngineLoadingInfo& info);
  // Tells the commit (when not told yet) and the finish of the load on its way.
  void finishLoad(const QWebEngineLoadingInfo& info);
  // Asks the document whether the bridge's scripts ran in it; finishes the
  // load when they did, else loads the document again with them.
  void checkBridgeThenFinish(const QWebEngineLoadingInfo& info);
  void certificateRefused(const QWebEngineCertificateError& error);
  void renderProcessEnded(int status);
  void documentCreated(const std::string& url);
  // Tells the load observer of a page's dialog, answered with its default already.
  void tellDialog(const ORVPageDialog& dialog);
  void heardUncaught(std::string exception, const QString& source);
  // A new load of `url` is on its way; its start is to be told with `toReport`.
  void beginLoad(const std::string& url, bool toReport);
  void reportStart();
  void reportCommit(const std::string& shownUrl);
  void reportFailure(const ORVPageLoadFailure& failure);

  QPointer<QWebEngineView> view_;      // main thread only
  QPointer<Page> page_;                // main thread only
  QPointer<QWebChannel> channel_;      // main thread only
  ORVQtPageBridge* bridge_ = nullptr;  // owned by the channel
  ORVPageBudget budget_ = ORVPageBudget::fromSettings();
  std::shared_ptr<ORVPageInbox> inbox_;  // main thread only
  Load load_;                            // main thread only
  uint64_t loadNumber_ = 0;              // main thread only: +1 per load Qt starts
  std::optional<bool> verdict_;          // main thread only: the delegate's on the load about to start
  QUrl askedUrl_;                        // main thread only: the last address the delegate was asked about
  bool restoring_ = false;  // main thread only: a refused blank page is showing; back once it has loaded
  bool webProcessEnded_ = false;  // main thread only: the end was told
  // Main thread only: our reload of a document that came without the bridge's
  // scripts is on its way, as part of the same load.
  bool repairing_ = false;
  // Main thread only: the last uncaught exception the top document's console
  // reported while evaluations were in flight, for the next one to complete.
  std::optional<std::string> lastUncaught_;
};
