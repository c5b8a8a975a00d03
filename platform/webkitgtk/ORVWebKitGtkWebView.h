// ORVWebKitGtkWebView: the game's web view on WebKitGTK, what the GTK 3
// backend (WebKitGTK 4.1) and the GTK 4 backend (WebKitGTK 6.0) share: one
// source, compiled against the WebKit API of each (ORVANE_WEBKITGTK_6 for
// 6.0). A backend derives its web view from it and adds only what its
// toolkit does: the class name, where the widget stands in its container.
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
// Web views are made in WebKit's default website data store, or in one that
// keeps website data in memory only or under the host's folder (ORVSettings):
// a web context on WebKitGTK 4.1, a network session on 6.0; one of each kind
// is made per process and reused.
#pragma once

#if defined(ORVANE_WEBKITGTK_6)
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/ORVWebViewBase.h"
#include "platform/ORVPageDialogReplies.h"
#include "platform/ORVPageInbox.h"
#include "platform/gtk/ORVGObject.h"

class ORVWebKitGtkWebView : public ORVWebViewBase {
 public:
  ~ORVWebKitGtkWebView() override;

  // The view operations come from ORVWebViewBase; the channels and user
  // scripts are taken on the main thread alone (elsewhere registration
  // answers false), and url() is the address of the document the top frame
  // shows: the last load that committed, then any change within that document.

  GtkWidget* widget() const { return GTK_WIDGET(webView_.get()); }

 protected:
  // A new WebKitWebView in the website data store that ORVSettings names
  // (website data in memory only, under a folder, or WebKit's default), with
  // WebKit's developer extras when ORVSettings::developerTools(); the caller
  // owns the reference. nullptr when not called on the main thread or when
  // GTK has no display.
  static WebKitWebView* makeNativeView();
  // Takes over the reference to `webView`, made by makeNativeView().
  ORVWebKitGtkWebView(WebKitWebView* webView, const ORVRect& frame);
  // Connects the page bridge, the user scripts and WebKit's signals; called
  // once, by the backend's factory, as soon as the view is made.
  void connectNativeView();

  std::string nativeDescription() const override;
  bool nativeViewAlive() const override;
  void loadNative(const std::string& url) override;
  void evaluateNative(const std::string& script, ORVScriptCompletion done) override;
  void registryChanged(const std::optional<std::string>& newChannel) override;

 private:
  std::shared_ptr<ORVWebKitGtkWebView> strongSelf();
  std::weak_ptr<ORVWebKitGtkWebView> weakSelf();
  static void onDestroy(GtkWidget* widget, gpointer weakView);
  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer done);
  static void onUriChanged(GObject* webView, GParamSpec*, gpointer weakView);
  static void onResourceLoadStarted(WebKitWebView* webView, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer weakView);
  static void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer weakView);
  static gboolean onLoadFailed(WebKitWebView* webView, WebKitLoadEvent event, const char* failingUri,
                               GError* error, gpointer weakView);
  static gboolean onLoadFailedWithTlsErrors(WebKitWebView* webView, const char* failingUri,
                                            GTlsCertificate* certificate, GTlsCertificateFlags errors,
                                            gpointer weakView);
  static void onWebProcessTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason reason,
                                     gpointer weakView);
  static void onResponsiveChanged(GObject* webView, GParamSpec*, gpointer weakView);
  static gboolean onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer weakView);
  // Answers whether `decision`, a navigation of some frame, may be made now:
  // when the rules that keep the top frame to the delegate's origins are not
  // in place yet, it is held until they are.
  bool navigationRulesReady(WebKitPolicyDecision* decision);
  // Puts `filter` (none: it could not be made) in place for `rules` and lets the held navigations go.
  void takeNavigationRules(const std::string& rules, WebKitUserContentFilter* filter);
#if defined(ORVANE_WEBKITGTK_6)
  static void onBridgeMessage(WebKitUserContentManager* manager, JSCValue* value, gpointer weakView);
#else
  static void onBridgeMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                              gpointer weakView);
#endif
  // Hands the text a page's bridge posted to the inbox.
  void receiveBridgeText(JSCValue* value);
  // Puts the bridge's scripts and the user scripts into the page, in order.
  void installScripts();
  void evaluateInBridgeWorld(const std::string& script);
  static gboolean onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* dialog, gpointer weakView);
  static gboolean onAuthenticate(WebKitWebView* webView, WebKitAuthenticationRequest* request,
                                 gpointer weakView);
  static gboolean onRunFileChooser(WebKitWebView* webView, WebKitFileChooserRequest* request,
                                   gpointer weakView);
  static gboolean onPermissionRequest(WebKitWebView* webView, WebKitPermissionRequest* request,
                                      gpointer weakView);
  static gboolean onPrint(WebKitWebView* webView, WebKitPrintOperation* operation, gpointer weakView);
  static gboolean onRunColorChooser(WebKitWebView* webView, WebKitColorChooserRequest* request,
                                    gpointer weakView);
  // Hands `dialog` to the load observer of `self` with a reply that runs
  // `finish`; when the view is gone or nobody takes it, `finish` gets the
  // default answer at once.
  static void runDialog(const std::shared_ptr<ORVWebKitGtkWebView>& self, ORVPageDialog dialog,
                        std::function<void(const ORVPageDialogAnswer&)> finish);
  // Asks the navigation delegate about the top frame going to `url`; stops
  // the load when it says no, and answers whether it may go.
  // With `stop` false the caller keeps the load from going on.
  bool checkNavigation(const char* url, bool stop = true);
  // Reports the start of the load in progress, if it is still to be told.
  void reportStart();
  // Reports the failure of the load in progress.
  void reportFailure(const ORVPageLoadFailure& failure);
  // Takes the WebKitWebView's address as url().
  void takeUri();

  ORVGObject<WebKitWebView> webView_;
  ORVGObject<GCancellable> cancellable_;
  gulong destroyHandler_ = 0;         // main thread only
  std::vector<gulong> pageHandlers_;  // main thread only: address and navigation signals
  gulong bridgeHandler_ = 0;          // main thread only: the bridge's native message handler
  ORVPageBudget budget_ = ORVPageBudget::fromSettings();
  std::shared_ptr<ORVPageInbox> inbox_;  // main thread only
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
  bool widgetDestroyed_ = false;      // main thread only: the host destroyed the widget
  // The content rules in place that keep the top frame's documents to the
  // delegate's origins ("" none), those being made, and the navigations held
  // meanwhile (each holds a reference): main thread only.
  std::string navigationRules_;
  std::optional<std::string> navigationRulesWanted_;
  WebKitUserContentFilter* navigationFilter_ = nullptr;  // not owned: kept for the process
  std::vector<WebKitPolicyDecision*> heldNavigations_;
  // The page's dialogs the load observer took and has not answered.
  std::shared_ptr<ORVPageDialogReplies> dialogs_;  // main thread only
};
