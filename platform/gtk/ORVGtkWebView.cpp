// ORVGtkWebView: the WebKitWebView of a game, its message channels, script
// evaluation and teardown.
#include "platform/gtk/ORVGtkWebView.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVSettings.h"
#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk/ORVGtkContainerView.h"
#include "platform/gtk/ORVGtkScriptValue.h"

namespace {

constexpr const char orvLogClass[] = "ORVGtkWebView";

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

// `url` without its query and fragment, as the load observer hears addresses.
std::string withoutQueryAndFragment(const char* url) {
  if (!url) return std::string();
  std::string text(url);
  return text.substr(0, text.find_first_of("?#"));
}

// What was wrong with a peer's TLS certificate, in words.
std::string certificateProblems(GTlsCertificateFlags errors) {
  static const std::pair<GTlsCertificateFlags, const char*> kProblems[] = {
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "it is signed by an unknown authority"},
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "it is not the certificate of this host"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "it is not valid yet"},
      {G_TLS_CERTIFICATE_EXPIRED, "it has expired"},
      {G_TLS_CERTIFICATE_REVOKED, "it has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "its algorithm is not secure"},
      {G_TLS_CERTIFICATE_GENERIC_ERROR, "it could not be checked"},
  };
  std::string text;
  for (const auto& [flag, words] : kProblems) {
    if (!(errors & flag)) continue;
    if (!text.empty()) text += ", ";
    text += words;
  }
  return text.empty() ? std::string("it was refused") : text;
}

ORVWebProcessEnd webProcessEndOf(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return ORVWebProcessEnd::ExceededMemoryLimit;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return ORVWebProcessEnd::EndedByEngine;
    case WEBKIT_WEB_PROCESS_CRASHED:
    default:
      return ORVWebProcessEnd::Crashed;
  }
}

// Makes `path` a folder of the user's alone (its parents too, as needed);
// answers why not when it cannot.
std::optional<std::string> makePrivateFolder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) return std::string(std::strerror(errno));
  // One made earlier, by hand or by an older run, may be open to others.
  if (g_chmod(path.c_str(), 0700) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

// The web context that web views made now belong to, as ORVSettings says:
// one keeping website data in memory only, one per folder keeping it under
// that folder, or none for WebKit's default context. Each is made once, on
// the main thread, and kept for the process.
WebKitWebContext* webContextForWebsiteData() {
  if (ORVSettings::ephemeralWebsiteData()) {
    static WebKitWebContext* const ephemeral = webkit_web_context_new_ephemeral();
    return ephemeral;
  }
  std::optional<std::string> setting = ORVSettings::websiteDataFolder();
  if (!setting) return nullptr;
  std::string folder = std::filesystem::path(*setting).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  static auto* const byFolder = new std::map<std::string, WebKitWebContext*>;
  if (auto found = byFolder->find(folder); found != byFolder->end()) return found->second;
  const std::string data = folder + "/data";
  const std::string cache = folder + "/cache";
  std::optional<std::string> why;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) why = std::string(std::strerror(errno));
  if (!why) why = makePrivateFolder(data);
  if (!why) why = makePrivateFolder(cache);
  if (why) {
    ORV_LOG_ERROR(
        orv::format("the website data folder %s cannot be made (%s); the web engine's default is used",
                    folder.c_str(), why->c_str()));
    return nullptr;
  }
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  byFolder->emplace(folder, context);
  return context;
}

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

  bool addUserScript(const std::string& source) override {
    if (!ORVGlibMainQueue::shared().isMainThread() || owner_.widgetDestroyed_) return false;
    // WebKit takes the script as a C string: one holding NUL would run cut short.
    if (source.find('\0') != std::string::npos) return false;
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(owner_.webView_.get()),
                                           script);
    webkit_user_script_unref(script);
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
  WebKitWebContext* context = webContextForWebsiteData();
  auto* widget = WEBKIT_WEB_VIEW(
      g_object_ref_sink(context ? webkit_web_view_new_with_context(context) : webkit_web_view_new()));
  if (ORVSettings::developerTools())
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(widget), TRUE);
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
      {"load-failed", G_CALLBACK(&ORVGtkWebView::onLoadFailed)},
      {"load-failed-with-tls-errors", G_CALLBACK(&ORVGtkWebView::onLoadFailedWithTlsErrors)},
      {"web-process-terminated", G_CALLBACK(&ORVGtkWebView::onWebProcessTerminated)},
      {"notify::is-web-process-responsive", G_CALLBACK(&ORVGtkWebView::onResponsiveChanged)},
      {"script-dialog", G_CALLBACK(&ORVGtkWebView::onScriptDialog)},
      {"authenticate", G_CALLBACK(&ORVGtkWebView::onAuthenticate)},
      {"run-file-chooser", G_CALLBACK(&ORVGtkWebView::onRunFileChooser)},
      {"permission-request", G_CALLBACK(&ORVGtkWebView::onPermissionRequest)},
      {"print", G_CALLBACK(&ORVGtkWebView::onPrint)},
      {"run-color-chooser", G_CALLBACK(&ORVGtkWebView::onRunColorChooser)},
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
      registry_(std::make_unique<Registry>(*this)),
      dialogs_(std::make_shared<ORVPageDialogReplies>(
          [](std::function<void()> task) { ORVGlibMainQueue::shared().runOnMain(std::move(task)); })) {}

ORVGtkWebView::~ORVGtkWebView() {
  loadObserver_ = nullptr;
  WebKitWebView* webView = webView_.release();
  GCancellable* cancellable = cancellable_.release();
  gulong destroyHandler = destroyHandler_;
  std::vector<gulong> pageHandlers = std::move(pageHandlers_);
  std::shared_ptr<Registry> registry(std::move(registry_));
  std::shared_ptr<ORVPageDialogReplies> dialogs = std::move(dialogs_);
  ORVGlibMainQueue::shared().runOnMain(
      [webView, cancellable, destroyHandler, pageHandlers, registry, dialogs] {
        // Pending evaluations end now, each completion with the cancellation error.
        g_cancellable_cancel(cancellable);
        // A dialog still open gets its default answer while its page is there.
        dialogs->answerAllWithDefault();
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
  observations_.add(observer, keyPath, context);
}

void ORVGtkWebView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  orv::MutexLock lock(&mutex_);
  observations_.remove(observer, keyPath);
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
      observers = observations_.of("bounds");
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

void ORVGtkWebView::setLoadObserver(ORVWebViewLoadObserver* observer) {
  ORVGlibMainQueue::shared().runOnMain(
      [self = shared_from_this(), observer] { self->loadObserver_ = observer; });
}

void ORVGtkWebView::onResourceLoadStarted(WebKitWebView* webView, WebKitWebResource* resource,
                                          WebKitURIRequest* request, gpointer box) {
  // WebKitGTK asks its navigation policy for every frame alike; the main
  // resource is the one load that is the top frame's own.
  if (resource != webkit_web_view_get_main_resource(webView)) return;
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  if (!self) return;
  const char* requested = webkit_uri_request_get_uri(request);
  // After a failure WebKit shows a page of its own telling of it, as markup
  // with the failed address as its base: no load of the page's or the host's.
  const bool errorPage = self->errorPageDue_ && g_strcmp0(requested, "about:blank") == 0 &&
                         g_strcmp0(webkit_web_view_get_uri(webView), "about:blank") != 0;
  self->errorPageDue_ = false;
  if (errorPage) {
    self->load_.errorPage = true;
    self->load_.startToReport = false;
    return;
  }
  if (self->checkNavigation(requested)) self->reportStart();
}

void ORVGtkWebView::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  if (!self) return;
  Load& load = self->load_;
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      // WebKit tells the start before the navigation delegate is asked: it
      // is told once the request may go (or at the latest with the commit).
      ++self->loadNumber_;
      load = Load{};
      load.url = withoutQueryAndFragment(webkit_web_view_get_uri(webView));
      load.startToReport = true;
      // A load after an end of the web process runs in a new one.
      self->webProcessEnded_ = false;
      break;
    case WEBKIT_LOAD_REDIRECTED:
      if (self->checkNavigation(webkit_web_view_get_uri(webView)))
        self->load_.url = withoutQueryAndFragment(webkit_web_view_get_uri(webView));
      break;
    case WEBKIT_LOAD_COMMITTED: {
      self->takeUri();
      if (load.errorPage || load.refused) break;
      load.url = withoutQueryAndFragment(webkit_web_view_get_uri(webView));
      const uint64_t number = self->loadNumber_;
      const std::string url = load.url;
      self->reportStart();
      if (number == self->loadNumber_ && self->reporting())
        self->loadObserver_->webViewDidCommitLoad(*self, url);
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      // WebKit finishes a failed or stopped load too, and a load it replaced
      // with a newer one (already under the newer one's address).
      const uint64_t number = self->loadNumber_;
      if (!load.errorPage && !load.refused && !load.failed) {
        if (load.certificateErrors) {
          // Nothing said the load failed after its certificate was refused.
          ORVPageLoadFailure failure;
          failure.url = load.certificateUri;
          failure.domain = g_quark_to_string(G_TLS_ERROR);
          failure.code = G_TLS_ERROR_BAD_CERTIFICATE;
          failure.message =
              "the TLS certificate was refused: " + certificateProblems(*load.certificateErrors);
          failure.tls = true;
          self->reportFailure(failure);
        } else {
          const std::string url = load.url;
          self->reportStart();
          if (number == self->loadNumber_ && self->reporting())
            self->loadObserver_->webViewDidFinishLoad(*self, url);
        }
      }
      if (number == self->loadNumber_) self->load_ = Load{};
      break;
    }
  }
}

gboolean ORVGtkWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri, GError* error,
                                     gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  if (!self || !error) return FALSE;
  Load& load = self->load_;
  load.failed = true;
  // A load stopped, or replaced by a newer one, is cancelled: no failure, and WebKit shows no page for it.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  // WebKit shows no page for these either.
  self->errorPageDue_ = !g_error_matches(error, WEBKIT_POLICY_ERROR,
                                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
                        !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
  if (load.refused || load.errorPage) return FALSE;
  ORVPageLoadFailure failure;
  failure.url = failingUri ? withoutQueryAndFragment(failingUri) : load.url;
  failure.domain = g_quark_to_string(error->domain);
  failure.code = error->code;
  failure.message = error->message ? error->message : "";
  failure.tls = error->domain == G_TLS_ERROR || load.certificateErrors.has_value();
  if (load.certificateErrors) failure.message += ": " + certificateProblems(*load.certificateErrors);
  self->reportFailure(failure);
  // WebKit's own handler goes on to show its error page, as without an observer.
  return FALSE;
}

gboolean ORVGtkWebView::onLoadFailedWithTlsErrors(WebKitWebView*, const char* failingUri, GTlsCertificate*,
                                                  GTlsCertificateFlags errors, gpointer box) {
  // WebKit says "load-failed" next, and the failure is told then, once, with the certificate's problem.
  if (std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock()) {
    self->load_.certificateErrors = errors;
    self->load_.certificateUri = withoutQueryAndFragment(failingUri);
  }
  return FALSE;
}

void ORVGtkWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                           gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  if (!self || self->webProcessEnded_) return;
  self->webProcessEnded_ = true;
  if (self->reporting()) self->loadObserver_->webViewWebProcessDidEnd(*self, webProcessEndOf(reason));
}

void ORVGtkWebView::onResponsiveChanged(GObject* webView, GParamSpec*, gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  if (!self) return;
  const bool responsive = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(webView));
  if (responsive == self->webProcessResponsive_) return;
  self->webProcessResponsive_ = responsive;
  if (self->reporting()) self->loadObserver_->webViewWebProcessResponsiveDidChange(*self, responsive);
}

void ORVGtkWebView::reportStart() {
  if (!load_.startToReport) return;
  load_.startToReport = false;
  if (reporting()) loadObserver_->webViewDidStartLoad(*this, load_.url);
}

void ORVGtkWebView::reportFailure(const ORVPageLoadFailure& failure) {
  const uint64_t number = loadNumber_;
  reportStart();
  if (number == loadNumber_ && reporting()) loadObserver_->webViewDidFailLoad(*this, failure);
}

bool ORVGtkWebView::checkNavigation(const char* url) {
  if (!navigationDelegate_ || !url) return true;
  const uint64_t number = loadNumber_;
  if (navigationDelegate_->webViewShouldNavigateMainFrame(*this, url)) return true;
  // A newer load that began meanwhile is not the one refused.
  if (number != loadNumber_) return false;
  // The page shown before stays: the load ends before anything of it is shown.
  load_.refused = true;
  load_.startToReport = false;
  webkit_web_view_stop_loading(webView_.get());
  return false;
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

// --- The page's dialogs

void ORVGtkWebView::runDialog(ORVPageDialog dialog, std::function<void(const ORVPageDialogAnswer&)> finish) {
  const ORVPageDialog::Kind kind = dialog.kind;
  ORVPageDialogReply reply = dialogs_->open(kind, std::move(finish));
  if (reporting() && loadObserver_->webViewRunPageDialog(*this, dialog, reply)) return;
  reply(ORVPageDialogAnswer::defaultFor(kind));
}

gboolean ORVGtkWebView::onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* scriptDialog,
                                       gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  ORVPageDialog dialog;
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(scriptDialog);
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      dialog.kind = ORVPageDialog::Kind::Alert;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      dialog.kind = ORVPageDialog::Kind::Confirm;
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      dialog.kind = ORVPageDialog::Kind::Prompt;
      if (const char* text = webkit_script_dialog_prompt_get_default_text(scriptDialog))
        dialog.defaultText = text;
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      dialog.kind = ORVPageDialog::Kind::BeforeUnload;
      break;
  }
  if (const char* message = webkit_script_dialog_get_message(scriptDialog)) dialog.message = message;
  if (const char* uri = webkit_web_view_get_uri(webView)) dialog.url = withoutQueryAndFragment(uri);
  // An answer given before the handler returns is WebKit's at once; a later
  // one needs the dialog held (ref) and closed once answered.
  struct State {
    bool inHandler = true;
    bool answered = false;
  };
  auto state = std::make_shared<State>();
  auto finish = [scriptDialog, type, state](const ORVPageDialogAnswer& answer) {
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(scriptDialog, answer.accepted);
    } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && answer.accepted) {
      webkit_script_dialog_prompt_set_text(scriptDialog, answer.text.c_str());
    }
    state->answered = true;
    if (state->inHandler) return;
    webkit_script_dialog_close(scriptDialog);
    webkit_script_dialog_unref(scriptDialog);
  };
  if (!self) {
    finish(ORVPageDialogAnswer::defaultFor(dialog.kind));
  } else {
    self->runDialog(std::move(dialog), std::move(finish));
  }
  state->inHandler = false;
  // WebKit waits for the close, without blocking.
  if (!state->answered) webkit_script_dialog_ref(scriptDialog);
  return TRUE;
}

gboolean ORVGtkWebView::onAuthenticate(WebKitWebView* webView, WebKitAuthenticationRequest* request,
                                       gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  ORVPageDialog dialog;
  dialog.kind = ORVPageDialog::Kind::Authentication;
  if (const char* realm = webkit_authentication_request_get_realm(request)) dialog.message = realm;
  if (const char* uri = webkit_web_view_get_uri(webView)) dialog.url = withoutQueryAndFragment(uri);
  dialog.proxy = webkit_authentication_request_is_for_proxy(request);
  if (dialog.proxy) {
    const char* host = webkit_authentication_request_get_host(request);
    dialog.proxyHost =
        orv::format("%s:%u", host ? host : "", webkit_authentication_request_get_port(request));
  }
  g_object_ref(request);
  auto finish = [request](const ORVPageDialogAnswer& answer) {
    if (answer.accepted) {
      WebKitCredential* credential = webkit_credential_new(answer.user.c_str(), answer.password.c_str(),
                                                           WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
    } else {
      webkit_authentication_request_cancel(request);
    }
    g_object_unref(request);
  };
  if (!self) {
    finish(ORVPageDialogAnswer::defaultFor(dialog.kind));
  } else {
    self->runDialog(std::move(dialog), std::move(finish));
  }
  return TRUE;
}

gboolean ORVGtkWebView::onRunFileChooser(WebKitWebView* webView, WebKitFileChooserRequest* request,
                                         gpointer box) {
  std::shared_ptr<ORVGtkWebView> self = static_cast<WeakWebView*>(box)->lock();
  ORVPageDialog dialog;
  dialog.kind = ORVPageDialog::Kind::FileChooser;
  if (const char* uri = webkit_web_view_get_uri(webView)) dialog.url = withoutQueryAndFragment(uri);
  dialog.multipleFiles = webkit_file_chooser_request_get_select_multiple(request);
  g_object_ref(request);
  const bool multiple = dialog.multipleFiles;
  auto finish = [request, multiple](const ORVPageDialogAnswer& answer) {
    std::vector<const char*> files;
    for (const std::string& file : answer.files) {
      // Only absolute paths name a file the user chose.
      if (!file.empty() && file[0] == '/' && file.find('\0') == std::string::npos)
        files.push_back(file.c_str());
      if (!multiple && !files.empty()) break;
    }
    if (answer.accepted && !files.empty()) {
      files.push_back(nullptr);
      webkit_file_chooser_request_select_files(request, files.data());
    } else {
      webkit_file_chooser_request_cancel(request);
    }
    g_object_unref(request);
  };
  if (!self) {
    finish(ORVPageDialogAnswer::defaultFor(dialog.kind));
  } else {
    self->runDialog(std::move(dialog), std::move(finish));
  }
  return TRUE;
}

gboolean ORVGtkWebView::onPermissionRequest(WebKitWebView* webView, WebKitPermissionRequest* request,
                                            gpointer) {
  const char* uri = webkit_web_view_get_uri(webView);
  ORV_LOG_INFO(orv::format("a page permission request (%s) of %s denied", G_OBJECT_TYPE_NAME(request),
                           withoutQueryAndFragment(uri ? uri : "").c_str()));
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean ORVGtkWebView::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;  // no print dialog
}

gboolean ORVGtkWebView::onRunColorChooser(WebKitWebView*, WebKitColorChooserRequest* request, gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}
