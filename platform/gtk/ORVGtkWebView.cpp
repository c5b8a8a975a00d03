// ORVGtkWebView: the WebKitWebView of a game, its message channels, script
// evaluation and teardown.
#include "platform/gtk/ORVGtkWebView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

#include "logging/ORVLogFormat.h"
#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk/ORVGtkContainerView.h"
#include "platform/gtk/ORVGtkScriptValue.h"

namespace {

using WeakWebView = std::weak_ptr<ORVGtkWebView>;

void deleteWeakBox(gpointer box, GClosure*) { delete static_cast<WeakWebView*>(box); }

// What an evaluation in flight carries to its callback.
struct PendingEvaluation {
  ORVWebView::ORVScriptCompletion completion;
};

void complete(const ORVWebView::ORVScriptCompletion& completion, const std::optional<std::string>& error) {
  if (completion) completion(error);
}

bool hasDisplay() {
  if (gdk_display_get_default()) return true;
  return gtk_init_check(nullptr, nullptr) && gdk_display_get_default();
}

// Runs at the start of every document of every frame, before the page's own
// scripts: in a frame that is not the top one (an ad, any third-party or
// sandboxed frame, a frame made from markup) the message channels are gone, so
// that only the top frame can post. Frames of the top frame's own origin can
// still reach the top frame's channels, as they can reach all else in it.
constexpr const char kChannelsInTopFrameOnly[] = R"JS((function () {
  if (window === window.top) return;
  var webkit = window.webkit;
  if (!webkit) return;
  try { delete Object.getPrototypeOf(webkit).messageHandlers; } catch (e) {}
  try { Object.defineProperty(webkit, 'messageHandlers', { value: undefined }); } catch (e) {}
})();)JS";

int pixels(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(
      std::lround(std::clamp(value, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2))));
}

}  // namespace

// The web view's script-message registry over its WebKitUserContentManager.
class ORVGtkWebView::Registry : public ORVUserContentController {
 public:
  explicit Registry(ORVGtkWebView& owner) : owner_(owner) {}

  bool addScriptMessageHandler(ORVScriptMessageHandler& handler, const std::string& name) override {
    if (!ORVGlibMainQueue::shared().isMainThread() || owner_.widgetDestroyed_) return false;
    for (const auto& channel : channels_) {
      if (channel.name == name) return false;
    }
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(owner_.webView_.get());
    auto* box = new Box{owner_.weak_from_this(), &handler, name};
    gulong signal =
        g_signal_connect_data(manager, ("script-message-received::" + name).c_str(),
                              G_CALLBACK(&Registry::onMessage), box, &Registry::deleteBox, GConnectFlags(0));
    if (!webkit_user_content_manager_register_script_message_handler(manager, name.c_str())) {
      g_signal_handler_disconnect(manager, signal);
      return false;
    }
    channels_.push_back({name, signal});
    return true;
  }

  // Hands the channels over for teardown.
  std::vector<std::pair<std::string, gulong>> takeChannels() {
    std::vector<std::pair<std::string, gulong>> channels;
    for (auto& channel : channels_) channels.emplace_back(std::move(channel.name), channel.signal);
    channels_.clear();
    return channels;
  }

 private:
  struct Box {
    WeakWebView owner;
    ORVScriptMessageHandler* handler;
    std::string name;
  };
  struct Channel {
    std::string name;
    gulong signal;
  };

  static void deleteBox(gpointer box, GClosure*) { delete static_cast<Box*>(box); }

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* box = static_cast<Box*>(data);
    // Held for the call: a handler that takes the game down drops the web
    // view only after it has returned.
    std::shared_ptr<ORVGtkWebView> owner = box->owner.lock();
    if (!owner || !result) return;
    ORVScriptMessage message{box->name, orv::scriptValueOf(webkit_javascript_result_get_js_value(result))};
    box->handler->userContentController(*owner->registry_, message);
  }

  ORVGtkWebView& owner_;
  std::vector<Channel> channels_;  // main thread only
};

std::shared_ptr<ORVGtkWebView> ORVGtkWebView::create(const ORVRect& frame) {
  if (!ORVGlibMainQueue::shared().isMainThread() || !hasDisplay()) return nullptr;
  auto* widget = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new()));
  std::shared_ptr<ORVGtkWebView> view(new ORVGtkWebView(widget, frame));
  view->destroyHandler_ = g_signal_connect_data(widget, "destroy", G_CALLBACK(&ORVGtkWebView::onDestroy),
                                                new WeakWebView(view), &deleteWeakBox, GConnectFlags(0));
  WebKitUserScript* script =
      webkit_user_script_new(kChannelsInTopFrameOnly, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(widget), script);
  webkit_user_script_unref(script);
  const std::pair<const char*, GCallback> pageSignals[] = {
      {"notify::uri", G_CALLBACK(&ORVGtkWebView::onUriChanged)},
      {"resource-load-started", G_CALLBACK(&ORVGtkWebView::onResourceLoadStarted)},
      {"load-changed", G_CALLBACK(&ORVGtkWebView::onLoadChanged)},
  };
  for (const auto& [name, callback] : pageSignals) {
    view->pageHandlers_.push_back(
        g_signal_connect_data(widget, name, callback, new WeakWebView(view), &deleteWeakBox, GConnectFlags(0)));
  }
  gtk_widget_set_size_request(GTK_WIDGET(widget), std::max(pixels(frame.width), 0),
                              std::max(pixels(frame.height), 0));
  return view;
}

ORVGtkWebView::ORVGtkWebView(WebKitWebView* webView, const ORVRect& frame)
    : webView_(webView),
      cancellable_(g_cancellable_new()),
      frame_(frame),
      registry_(std::make_unique<Registry>(*this)) {}

ORVGtkWebView::~ORVGtkWebView() {
  WebKitWebView* webView = webView_.release();
  GCancellable* cancellable = cancellable_.release();
  gulong destroyHandler = destroyHandler_;
  std::vector<gulong> pageHandlers = std::move(pageHandlers_);
  std::shared_ptr<Registry> registry(std::move(registry_));
  ORVGlibMainQueue::shared().runOnMain([webView, cancellable, destroyHandler, pageHandlers, registry] {
    // Pending evaluations end now, each completion with the cancellation error.
    g_cancellable_cancel(cancellable);
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView);
    // A widget the host destroyed first has lost its handlers already.
    for (const auto& [name, signal] : registry->takeChannels()) {
      if (!manager) continue;
      if (g_signal_handler_is_connected(manager, signal)) g_signal_handler_disconnect(manager, signal);
      webkit_user_content_manager_unregister_script_message_handler(manager, name.c_str());
    }
    if (destroyHandler && g_signal_handler_is_connected(webView, destroyHandler)) {
      g_signal_handler_disconnect(webView, destroyHandler);
    }
    for (gulong handler : pageHandlers) {
      if (g_signal_handler_is_connected(webView, handler)) g_signal_handler_disconnect(webView, handler);
    }
    GtkWidget* widget = GTK_WIDGET(webView);
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_widget_destroy(widget);
    g_object_unref(webView);
    g_object_unref(cancellable);
  });
}

ORVRect ORVGtkWebView::bounds() const {
  orv::MutexLock lock(&mutex_);
  return ORVRect{0, 0, frame_.width, frame_.height};
}

bool ORVGtkWebView::addSubview(std::shared_ptr<ORVView>) { return false; }

void ORVGtkWebView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath, void* context) {
  orv::MutexLock lock(&mutex_);
  observations_.push_back({&observer, keyPath, context});
}

void ORVGtkWebView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  orv::MutexLock lock(&mutex_);
  auto it = std::find_if(observations_.begin(), observations_.end(), [&](const Observation& o) {
    return o.observer == &observer && o.keyPath == keyPath;
  });
  if (it != observations_.end()) observations_.erase(it);
}

std::string ORVGtkWebView::description() const {
  return orv::format("<ORVGtkWebView: %p; WebKitWebView = %p; frame = %s>", static_cast<const void*>(this),
                     static_cast<const void*>(webView_.get()), frame().description().c_str());
}

ORVRect ORVGtkWebView::frame() const {
  orv::MutexLock lock(&mutex_);
  return frame_;
}

void ORVGtkWebView::setFrame(const ORVRect& frame) {
  ORVRect oldBounds;
  ORVRect newBounds{0, 0, frame.width, frame.height};
  std::vector<Observation> observers;
  {
    orv::MutexLock lock(&mutex_);
    oldBounds = ORVRect{0, 0, frame_.width, frame_.height};
    frame_ = frame;
    if (oldBounds != newBounds) {
      for (const auto& o : observations_) {
        if (o.keyPath == "bounds") observers.push_back(o);
      }
    }
  }
  ORVGlibMainQueue::shared().runOnMain([self = shared_from_this(), frame] {
    if (self->widgetDestroyed_) return;
    if (auto container = self->superview()) {
      container->place(self->widget(), frame);
    } else {
      gtk_widget_set_size_request(self->widget(), std::max(pixels(frame.width), 0),
                                  std::max(pixels(frame.height), 0));
    }
  });
  ORVKeyValueChange change{oldBounds, newBounds};
  for (const auto& o : observers) o.observer->observeValueForKeyPath("bounds", *this, change, o.context);
}

ORVUserContentController& ORVGtkWebView::userContentController() { return *registry_; }

void ORVGtkWebView::loadRequest(const std::string& url) {
  ORVGlibMainQueue::shared().runOnMain([self = shared_from_this(), url] {
    if (self->widgetDestroyed_) return;
    webkit_web_view_load_uri(self->webView_.get(), url.c_str());
  });
}

void ORVGtkWebView::evaluateJavaScript(const std::string& script, ORVScriptCompletion completion) {
  WeakWebView weak = weak_from_this();
  ORVGlibMainQueue::shared().runOnMain([weak, script, completion = std::move(completion)]() mutable {
    std::shared_ptr<ORVGtkWebView> self = weak.lock();
    if (!self || self->widgetDestroyed_) {
      complete(completion, std::string("the web view is gone"));
      return;
    }
    webkit_web_view_evaluate_javascript(
        self->webView_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
        self->cancellable_.get(), &ORVGtkWebView::onEvaluated, new PendingEvaluation{std::move(completion)});
  });
}

void ORVGtkWebView::onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingEvaluation> pending(static_cast<PendingEvaluation*>(data));
  GError* error = nullptr;
  // The script's value is not handed on.
  ORVGObject<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  std::optional<std::string> description;
  if (error) {
    description = error->message ? error->message : "the script failed";
    g_error_free(error);
  }
  complete(pending->completion, description);
}

void ORVGtkWebView::removeFromSuperview() {
  std::shared_ptr<ORVGtkContainerView> container;
  {
    orv::MutexLock lock(&mutex_);
    container = superview_.lock();
    superview_.reset();
  }
  if (!container) return;
  // The widget leaves first: forgetting may drop the container's hold on this view.
  ORVGlibMainQueue::shared().runOnMain([self = shared_from_this(), container] {
    GtkWidget* child = self->widget();
    if (gtk_widget_get_parent(child) == container->widget())
      gtk_container_remove(GTK_CONTAINER(container->widget()), child);
  });
  container->forget(this);
}

std::optional<std::string> ORVGtkWebView::url() const {
  orv::MutexLock lock(&mutex_);
  return uri_;
}

void ORVGtkWebView::setNavigationDelegate(ORVNavigationDelegate* delegate) {
  ORVGlibMainQueue::shared().runOnMain([self = shared_from_this(), delegate] { self->navigationDelegate_ = delegate; });
}

void ORVGtkWebView::onUriChanged(GObject* webView, GParamSpec*, gpointer box) {
  // While a load is on its way the address may be one that is never shown (a
  // redirect that is refused); the load's commit tells the address shown.
  // Outside a load the address changes within the document shown.
  if (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(webView))) return;
  if (std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock()) self->takeUri();
}

void ORVGtkWebView::takeUri() {
  const char* uri = webkit_web_view_get_uri(webView_.get());
  orv::MutexLock lock(&mutex_);
  uri_ = uri ? std::optional<std::string>(uri) : std::nullopt;
}

void ORVGtkWebView::onResourceLoadStarted(WebKitWebView* webView, WebKitWebResource* resource,
                                          WebKitURIRequest* request, gpointer box) {
  // WebKitGTK asks its navigation policy for every frame alike; the main
  // resource is the one load that is the top frame's own.
  if (resource != webkit_web_view_get_main_resource(webView)) return;
  if (std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock())
    self->checkNavigation(webkit_uri_request_get_uri(request));
}

void ORVGtkWebView::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  if (!self) return;
  if (event == WEBKIT_LOAD_REDIRECTED) self->checkNavigation(webkit_web_view_get_uri(webView));
  if (event == WEBKIT_LOAD_COMMITTED) self->takeUri();
}

void ORVGtkWebView::checkNavigation(const char* url) {
  if (!navigationDelegate_ || !url) return;
  // The page shown before stays: the load ends before anything of it is shown.
  if (!navigationDelegate_->webViewShouldNavigateMainFrame(*this, url)) webkit_web_view_stop_loading(webView_.get());
}

void ORVGtkWebView::setSuperview(const std::shared_ptr<ORVGtkContainerView>& superview) {
  orv::MutexLock lock(&mutex_);
  superview_ = superview;
}

std::shared_ptr<ORVGtkContainerView> ORVGtkWebView::superview() const {
  orv::MutexLock lock(&mutex_);
  return superview_.lock();
}

void ORVGtkWebView::onDestroy(GtkWidget*, gpointer box) {
  // The host destroyed the widget (say, with its window): later calls leave it alone.
  if (std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock())
    self->widgetDestroyed_ = true;
}
