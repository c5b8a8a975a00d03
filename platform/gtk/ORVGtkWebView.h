// ORVGtkWebView: the game's web view on the Linux desktop, a WebKitWebView.
//
// Pages post with window.webkit.messageHandlers.<name>.postMessage(value);
// script evaluation reports the error's message. The channels are kept out
// of every frame but the top one, since WebKitGTK does not tell which frame
// posted a message; the navigation delegate is asked before the top frame
// goes to a new address and before each redirect on the way. Every GTK and WebKit call
// runs on the main thread: one asked elsewhere is carried there, in order.
// When the web view goes, it unregisters its message handlers, disconnects
// every signal it connected, ends its pending evaluations (each completion
// then gets an error) and releases the WebKitWebView, on the main thread.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "orvane/ORVView.h"
#include "platform/gtk/ORVGObject.h"
#include "util/ORVMutex.h"

class ORVGtkContainerView;

class ORVGtkWebView : public ORVWebView, public std::enable_shared_from_this<ORVGtkWebView> {
 public:
  // A new web view with `frame` and WebKit's default configuration. nullptr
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

  GtkWidget* widget() const { return GTK_WIDGET(webView_.get()); }

  // For the container: the container it now stands in (nullptr: none).
  void setSuperview(const std::shared_ptr<ORVGtkContainerView>& superview);
  std::shared_ptr<ORVGtkContainerView> superview() const;

 private:
  class Registry;
  struct Observation {
    ORVKeyValueObserver* observer;
    std::string keyPath;
    void* context;
  };
  explicit ORVGtkWebView(WebKitWebView* webView, const ORVRect& frame);
  static void onDestroy(GtkWidget* widget, gpointer self);
  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer pending);
  static void onUriChanged(GObject* webView, GParamSpec*, gpointer self);
  static void onResourceLoadStarted(WebKitWebView* webView, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer self);
  static void onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self);
  // Asks the navigation delegate about the top frame going to `url`; stops the load when it says no.
  void checkNavigation(const char* url);
  // Takes the WebKitWebView's address as url().
  void takeUri();

  ORVGObject<WebKitWebView> webView_;
  ORVGObject<GCancellable> cancellable_;
  gulong destroyHandler_ = 0;     // main thread only
  std::vector<gulong> pageHandlers_;  // main thread only: address and navigation signals
  ORVNavigationDelegate* navigationDelegate_ = nullptr;  // main thread only
  bool widgetDestroyed_ = false;  // main thread only: the host destroyed the widget
  mutable orv::Mutex mutex_;
  ORVRect frame_ ORV_GUARDED_BY(mutex_);
  std::optional<std::string> uri_ ORV_GUARDED_BY(mutex_);  // the address shown
  std::weak_ptr<ORVGtkContainerView> superview_ ORV_GUARDED_BY(mutex_);
  std::vector<Observation> observations_ ORV_GUARDED_BY(mutex_);
  std::unique_ptr<Registry> registry_;            // main thread only
};
