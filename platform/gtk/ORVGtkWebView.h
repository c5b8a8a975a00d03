// ORVGtkWebView: the game's web view on the Linux desktop, a WebKitWebView.
//
// Pages post with window.webkit.messageHandlers.<name>.postMessage(value),
// which the page bridge makes in the top frame alone (platform/ORVPageBridge.h)
// within the budget ORVSettings gives when the view is made; its transport is
// one WebKit message handler in a script world of the bridge's own, out of the
// page's reach. The values reach the handlers as the tree every backend builds
// (platform/ORVPageScriptValue.h), in order and in slices that let the main
// loop turn (platform/ORVPageInbox.h). Script evaluation reports the error's
// message. The navigation delegate is asked before the top frame goes to a
// new address and before each redirect on the way. WebKitGTK does not tell
// which frame a navigation is for: when the delegate lists the origins it
// lets the top frame go to, content rules in the web process block the top
// frame's documents of any other origin before their request leaves (the
// delegate is told of such a load as WebKit reports it blocked), and a
// redirect of the top frame is put to the delegate in WebKit's navigation
// policy, before the redirected request. A top frame's document without a
// request (about:blank) is put to it as it commits; a refused one is replaced
// by the page before it. No window of the page's opens. Every GTK and WebKit call
// runs on the main thread: one asked elsewhere is carried there, in order.
// When the web view goes, it unregisters its message handlers, disconnects
// every signal it connected, ends its pending evaluations (each completion
// then gets an error) and releases the WebKitWebView, on the main thread.
//
// The load observer hears the top frame's loads: a start once the navigation
// delegate let the load's request go (WebKit signals the start before it
// asks), its commit and finish, and a failure; a load the delegate refused
// or that was cancelled (stopped, or replaced by a newer load) reports
// neither failure nor finish, and WebKit's own error page after a failure is
// no load of its own (neither reported nor put to the delegate). A failure on
// the peer's certificate is reported once, naming the certificate's problem.
// It also hears the web process end, once per end, and its responsiveness,
// and the page's dialogs (script dialogs, credentials asked by a server or a
// proxy, file choosers): the observer may take one and answer it later, for
// WebKit waits without blocking; else it gets its default answer at once.
// WebKit's own dialogs never show. Permission requests are denied, a print
// request and a colour chooser show nothing.
//
// Web views are made in WebKit's default web context, or in one that keeps
// website data in memory only or under the host's folder (ORVSettings); one
// context of each kind is made per process and reused.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVView.h"
#include "platform/ORVKeyValueObservations.h"
#include "platform/ORVPageDialogReplies.h"
#include "platform/ORVPageInbox.h"
#include "platform/gtk/ORVGObject.h"
#include "util/ORVMutex.h"

class ORVGtkContainerView;

class ORVGtkWebView : public ORVWebView, public std::enable_shared_from_this<ORVGtkWebView> {
 public:
  // A new web view with `frame` in the web context that ORVSettings names
  // (website data in memory only, under a folder, or WebKit's default), with
  // WebKit's developer extras when ORVSettings::developerTools(). nullptr
  // when not called on the main thread or when GTK has no display.
  static std::shared_ptr<ORVGtkWebView> create(const ORVRect& frame);
  ~ORVGtkWebView() override;

  ORVRect bounds() const override;
  // A web view holds no subviews: answers false.
  bool addSubview(std::shared_ptr<ORVView> subview) override;
  void addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                   void* context = nullptr) override;
  void removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) override;
  std::string description() const override;

  ORVRect frame() const override;
  void setFrame(const ORVRect& frame) override;
  // Registration is made on the main thread; elsewhere it answers false.
  ORVUserContentController& userContentController() override;
  void loadRequest(const std::string& url) override;
  void evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) override;
  void removeFromSuperview() override;
  // The address of the document the top frame shows: the last load that
  // committed, then any change within that document.
  std::optional<std::string> url() const override;
  void setNavigationDelegate(ORVNavigationDelegate* delegate) override;
  void setLoadObserver(ORVWebViewLoadObserver* observer) override;

  GtkWidget* widget() const { return GTK_WIDGET(webView_.get()); }

  // For the container: the container it now stands in (nullptr: none).
  void setSuperview(const std::shared_ptr<ORVGtkContainerView>& superview);
  std::shared_ptr<ORVGtkContainerView> superview() const;

 private:
  class Registry;
  using Observation = ORVKeyValueObservations::Observation;
  explicit ORVGtkWebView(WebKitWebView* webView, const ORVRect& frame);
  static void onDestroy(GtkWidget* widget, gpointer self);
  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer pending);
  static void onUriChanged(GObject* webView, GParamSpec*, gpointer self);
  static void onResourceLoadStarted(WebKitWebView* webView, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer self);
  static void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self);
  static gboolean onLoadFailed(WebKitWebView* webView, WebKitLoadEvent event, const char* failingUri,
                               GError* error, gpointer self);
  static gboolean onLoadFailedWithTlsErrors(WebKitWebView* webView, const char* failingUri,
                                            GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                            gpointer self);
  static void onWebProcessTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason reason,
                                     gpointer self);
  static void onResponsiveChanged(GObject* webView, GParamSpec*, gpointer self);
  static gboolean onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer self);
  // Answers whether `decision`, a navigation of some frame, may be made now:
  // when the rules that keep the top frame to the delegate's origins are not
  // in place yet, it is held until they are.
  bool navigationRulesReady(WebKitPolicyDecision* decision);
  // Puts `filter` (none: it could not be made) in place for `rules` and lets the held navigations go.
  void takeNavigationRules(const std::string& rules, WebKitUserContentFilter* filter);
  static void onBridgeMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                              gpointer self);
  // Puts the bridge's scripts and the user scripts into the page, in order.
  void installScripts();
  void evaluateInBridgeWorld(const std::string& script);
  void deliver(const std::string& channel, const std::string& origin, std::string body);
  static gboolean onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog, gpointer self);
  static gboolean onAuthenticate(WebKitWebView* webView, WebKitAuthenticationRequest* request, gpointer self);
  static gboolean onRunFileChooser(WebKitWebView* webView, WebKitFileChooserRequest* request, gpointer self);
  static gboolean onPermissionRequest(WebKitWebView* webView, WebKitPermissionRequest* request,
                                      gpointer self);
  static gboolean onPrint(WebKitWebView* webView, WebKitPrintOperation* operation, gpointer self);
  static gboolean onRunColorChooser(WebKitWebView* webView, WebKitColorChooserRequest* request,
                                    gpointer self);
  // Hands `dialog` to the load observer of `self` with a reply that runs
  // `finish`; when the view is gone or nobody takes it, `finish` gets the
  // default answer at once.
  static void runDialog(const std::shared_ptr<ORVGtkWebView>& self, ORVPageDialog dialog,
                        std::function<void(const ORVPageDialogAnswer&)> finish);
  // Asks the navigation delegate about the top frame going to `url`; stops
  // the load when it says no, and answers whether it may go.
  // With `stop` false the caller keeps the load from going on.
  bool checkNavigation(const char* url, bool stop = true);
  // Reports the start of the load in progress, if it is still to be told.
  void reportStart();
  // Reports the failure of the load in progress.
  void reportFailure(const ORVPageLoadFailure& failure);
  // Whether the load observer may hear of this view now.
  bool reporting() const { return loadObserver_ && !widgetDestroyed_; }
  // Takes the WebKitWebView's address as url().
  void takeUri();

  ORVGObject<WebKitWebView> webView_;
  ORVGObject<GCancellable> cancellable_;
  gulong destroyHandler_ = 0;     // main thread only
  std::vector<gulong> pageHandlers_;  // main thread only: address and navigation signals
  gulong bridgeHandler_ = 0;          // main thread only: the bridge's native message handler
  ORVPageBudget budget_ = ORVPageBudget::fromSettings();
  std::shared_ptr<ORVPageInbox> inbox_;             // main thread only
  ORVNavigationDelegate* navigationDelegate_ = nullptr;  // main thread only
  ORVWebViewLoadObserver* loadObserver_ = nullptr;       // main thread only
  // What is known of the top frame's load in progress: main thread only.
  struct Load {
    std::string url;             // its address without query and fragment, as far as it went
    bool startToReport = false;  // WebKit said it started; not told yet
    bool refused = false;        // the navigation delegate refused it: nothing more is told
    bool failed = false;         // WebKit said it failed (told or not)
    bool errorPage = false;      // WebKit's own error page after a failure: not told
    std::optional<GTlsCertificateFlags> certificateErrors;  // the peer's certificate was refused
    std::string certificateUri;
    std::string redirectAsked;  // the redirect target the delegate was asked about before its request
    bool restore = false;       // a refused document replaced the page shown: back to it once loaded
  };
  Load load_;                         // main thread only
  uint64_t loadNumber_ = 0;           // main thread only: +1 per load WebKit starts
  bool errorPageDue_ = false;         // main thread only: a failure WebKit shows its error page for
  bool webProcessEnded_ = false;      // main thread only: the end was told; a new load starts a new one
  bool webProcessResponsive_ = true;  // main thread only: as last told
  bool widgetDestroyed_ = false;  // main thread only: the host destroyed the widget
  // The content rules in place that keep the top frame's documents to the
  // delegate's origins ("" none), those being made, and the navigations held
  // meanwhile (each holds a reference): main thread only.
  std::string navigationRules_;
  std::optional<std::string> navigationRulesWanted_;
  WebKitUserContentFilter* navigationFilter_ = nullptr;  // not owned: kept for the process
  std::vector<WebKitPolicyDecision*> heldNavigations_;
  mutable orv::Mutex mutex_;
  ORVRect frame_ ORV_GUARDED_BY(mutex_);
  std::optional<std::string> uri_ ORV_GUARDED_BY(mutex_);  // the address shown
  std::weak_ptr<ORVGtkContainerView> superview_ ORV_GUARDED_BY(mutex_);
  ORVKeyValueObservations observations_ ORV_GUARDED_BY(mutex_);
  std::unique_ptr<Registry> registry_;            // main thread only
  // The page's dialogs the load observer took and has not answered.
  std::shared_ptr<ORVPageDialogReplies> dialogs_;  // main thread only
};
