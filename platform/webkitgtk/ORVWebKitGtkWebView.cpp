// ORVWebKitGtkWebView: the WebKitWebView of a game, its message channels, script
// evaluation and teardown, on WebKitGTK 4.1 and 6.0 alike.
#include "platform/webkitgtk/ORVWebKitGtkWebView.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "orvane/ORVSettings.h"
#include "platform/ORVPageBridge.h"
#include "platform/gtk/ORVGlibMainQueue.h"

namespace {

// Log lines name the backend's web view.
#if defined(ORVANE_WEBKITGTK_6)
constexpr const char orvLogClass[] = "ORVGtk4WebView";
#else
constexpr const char orvLogClass[] = "ORVGtkWebView";
#endif

using WeakWebView = std::weak_ptr<ORVWebKitGtkWebView>;

void deleteWeakView(gpointer weakView, GClosure*) { delete static_cast<WeakWebView*>(weakView); }

bool hasDisplay() {
  if (gdk_display_get_default()) return true;
#if GTK_MAJOR_VERSION >= 4
  return gtk_init_check() && gdk_display_get_default();
#else
  return gtk_init_check(nullptr, nullptr) && gdk_display_get_default();
#endif
}

// The bridge's own script world, where its transport is WebKit's native
// message handler: no page script reaches either.
constexpr const char kBridgeWorld[] = "orvane-bridge";
constexpr const char kBridgeHandler[] = "orvanePageBridge";
constexpr const char kTransport[] = R"JS(
  var nativeHandler = window.webkit.messageHandlers.orvanePageBridge;
  function send(text) { nativeHandler.postMessage(text); }
)JS";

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

// Where WebKit keeps a web view's website data: a network session on
// WebKitGTK 6.0, a web context on 4.1.
#if defined(ORVANE_WEBKITGTK_6)
using WebsiteStore = WebKitNetworkSession;
WebsiteStore* newEphemeralStore() { return webkit_network_session_new_ephemeral(); }
WebsiteStore* newStoreIn(const std::string& data, const std::string& cache) {
  return webkit_network_session_new(data.c_str(), cache.c_str());
}
#else
using WebsiteStore = WebKitWebContext;
WebsiteStore* newEphemeralStore() { return webkit_web_context_new_ephemeral(); }
WebsiteStore* newStoreIn(const std::string& data, const std::string& cache) {
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}
#endif

// The website data store that web views made now belong to, as ORVSettings
// says: one keeping website data in memory only, one per folder keeping it
// under that folder, or none for WebKit's default. Each is made once, on
// the main thread, and kept for the process.
WebsiteStore* websiteStoreForWebsiteData() {
  if (ORVSettings::ephemeralWebsiteData()) {
    static WebsiteStore* const ephemeral = newEphemeralStore();
    return ephemeral;
  }
  std::optional<std::string> setting = ORVSettings::websiteDataFolder();
  if (!setting) return nullptr;
  std::string folder = std::filesystem::path(*setting).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  static auto* const byFolder = new std::map<std::string, WebsiteStore*>;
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
  WebsiteStore* store = newStoreIn(data, cache);
  byFolder->emplace(folder, store);
  return store;
}

// WebKit's code (a WebKitPolicyError) for a load that its content rules blocked.
constexpr int kBlockedByContentRules = 104;

// Content rules (WebKit's JSON rule lists) that block every document of the
// top frame, except those of `origins`. They hold in the web process before a
// request is sent, redirects included, and leave the page's frames alone.
std::string navigationRulesFor(const std::vector<std::string>& origins) {
  std::string rules =
      R"([{"trigger":{"url-filter":".*","resource-type":["document"],"load-context":["top-frame"]},)"
      R"("action":{"type":"block"}})";
  for (const std::string& origin : origins) {
    // An origin that cannot be written as a rule stays blocked.
    if (origin.empty() || std::any_of(origin.begin(), origin.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\';
        })) {
      continue;
    }
    std::string pattern = "^";
    for (char c : origin) {
      if (std::strchr(".*+?^$()[]{}|", c)) pattern += "\\\\";  // a backslash, written in JSON
      pattern += c;
    }
    pattern += "[/?#]";
    rules += R"(,{"trigger":{"url-filter":")" + pattern +
             R"(","resource-type":["document"],"load-context":["top-frame"]},)"
             R"("action":{"type":"ignore-previous-rules"}})";
  }
  return rules + "]";
}

// Where compiled content rules are kept: a folder of the user's alone in
// the cache folder, made once; none when it cannot be made.
WebKitUserContentFilterStore* navigationRuleStore() {
  static WebKitUserContentFilterStore* const store = []() -> WebKitUserContentFilterStore* {
    const std::string folder = std::string(g_get_user_cache_dir()) + "/orvane/navigation-rules";
    if (std::optional<std::string> why = makePrivateFolder(folder)) {
      ORV_LOG_FUNC(ORVLogLevelError, "navigationRuleStore_block_invoke",
                   orv::format("the folder of the game view's navigation rules %s cannot be made (%s)",
                               folder.c_str(), why->c_str()));
      return nullptr;
    }
    return webkit_user_content_filter_store_new(folder.c_str());
  }();
  return store;
}

// The rule lists compiled so far, by their text, kept for the process: every
// game view of the same origins shares one. Main thread only.
std::map<std::string, WebKitUserContentFilter*>& compiledNavigationRules() {
  static auto* const compiled = new std::map<std::string, WebKitUserContentFilter*>;
  return *compiled;
}

}  // namespace

WebKitWebView* ORVWebKitGtkWebView::makeNativeView() {
  if (!ORVGlibMainQueue::shared().isMainThread() || !hasDisplay()) return nullptr;
  WebsiteStore* store = websiteStoreForWebsiteData();
#if defined(ORVANE_WEBKITGTK_6)
  auto* widget = WEBKIT_WEB_VIEW(g_object_ref_sink(
      store ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", store, nullptr) : webkit_web_view_new()));
#else
  auto* widget = WEBKIT_WEB_VIEW(
      g_object_ref_sink(store ? webkit_web_view_new_with_context(store) : webkit_web_view_new()));
#endif
  if (ORVSettings::developerTools())
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(widget), TRUE);
  return widget;
}

void ORVWebKitGtkWebView::connectNativeView() {
  WebKitWebView* widget = webView_.get();
  std::shared_ptr<ORVWebKitGtkWebView> view = strongSelf();
  view->destroyHandler_ =
      g_signal_connect_data(widget, "destroy", G_CALLBACK(&ORVWebKitGtkWebView::onDestroy),
                            new WeakWebView(view), &deleteWeakView, GConnectFlags(0));
  // The page bridge's transport: one native handler, in the bridge's world alone.
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(widget);
  view->bridgeHandler_ =
      g_signal_connect_data(manager, (std::string("script-message-received::") + kBridgeHandler).c_str(),
                            G_CALLBACK(&ORVWebKitGtkWebView::onBridgeMessage), new WeakWebView(view),
                            &deleteWeakView, GConnectFlags(0));
#if defined(ORVANE_WEBKITGTK_6)
  webkit_user_content_manager_register_script_message_handler(manager, kBridgeHandler, kBridgeWorld);
#else
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kBridgeHandler, kBridgeWorld);
#endif
  WeakWebView weak = view;
  view->inbox_ = ORVPageInbox::create(
      view->budget_,
      [weak](const std::string& channel, const std::string& origin, std::string body) {
        if (auto self = weak.lock()) self->deliverBridgeMessage(channel, origin, body);
      },
      [weak](uint64_t records) {
        if (auto self = weak.lock()) self->evaluateInBridgeWorld(orv::pageBridgeHandledScript(records));
      },
      [](int milliseconds, std::function<void()> task) {
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(std::max(milliseconds, 0)),
            [](gpointer data) -> gboolean {
              (*static_cast<std::function<void()>*>(data))();
              return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(task)),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      });
  view->installScripts();
  const std::pair<const char*, GCallback> pageSignals[] = {
      {"notify::uri", G_CALLBACK(&ORVWebKitGtkWebView::onUriChanged)},
      {"resource-load-started", G_CALLBACK(&ORVWebKitGtkWebView::onResourceLoadStarted)},
      {"load-changed", G_CALLBACK(&ORVWebKitGtkWebView::onLoadChanged)},
      {"load-failed", G_CALLBACK(&ORVWebKitGtkWebView::onLoadFailed)},
      {"load-failed-with-tls-errors", G_CALLBACK(&ORVWebKitGtkWebView::onLoadFailedWithTlsErrors)},
      {"web-process-terminated", G_CALLBACK(&ORVWebKitGtkWebView::onWebProcessTerminated)},
      {"notify::is-web-process-responsive", G_CALLBACK(&ORVWebKitGtkWebView::onResponsiveChanged)},
      {"decide-policy", G_CALLBACK(&ORVWebKitGtkWebView::onDecidePolicy)},
      {"script-dialog", G_CALLBACK(&ORVWebKitGtkWebView::onScriptDialog)},
      {"authenticate", G_CALLBACK(&ORVWebKitGtkWebView::onAuthenticate)},
      {"run-file-chooser", G_CALLBACK(&ORVWebKitGtkWebView::onRunFileChooser)},
      {"permission-request", G_CALLBACK(&ORVWebKitGtkWebView::onPermissionRequest)},
      {"print", G_CALLBACK(&ORVWebKitGtkWebView::onPrint)},
      {"run-color-chooser", G_CALLBACK(&ORVWebKitGtkWebView::onRunColorChooser)},
  };
  for (const auto& [name, callback] : pageSignals) {
    view->pageHandlers_.push_back(g_signal_connect_data(widget, name, callback, new WeakWebView(view),
                                                        &deleteWeakView, GConnectFlags(0)));
  }
}

ORVWebKitGtkWebView::ORVWebKitGtkWebView(WebKitWebView* webView, const ORVRect& frame)
    : ORVWebViewBase(ORVGlibMainQueue::shared(), Thread::Main, frame),
      webView_(webView),
      cancellable_(g_cancellable_new()),
      dialogs_(std::make_shared<ORVPageDialogReplies>(
          [](std::function<void()> task) { ORVGlibMainQueue::shared().runOnMain(std::move(task)); })) {}

ORVWebKitGtkWebView::~ORVWebKitGtkWebView() {
  WebKitWebView* webView = webView_.release();
  GCancellable* cancellable = cancellable_.release();
  gulong destroyHandler = destroyHandler_;
  std::vector<gulong> pageHandlers = std::move(pageHandlers_);
  std::vector<WebKitPolicyDecision*> held = std::move(heldNavigations_);
  std::shared_ptr<ORVPageInbox> inbox = std::move(inbox_);
  gulong bridgeHandler = bridgeHandler_;
  std::shared_ptr<ORVPageDialogReplies> dialogs = std::move(dialogs_);
  ORVGlibMainQueue::shared().runOnMain([webView, cancellable, destroyHandler, pageHandlers, held, inbox,
                                        bridgeHandler, dialogs] {
    // Navigations held for rules that never came go nowhere.
    for (WebKitPolicyDecision* decision : held) {
      webkit_policy_decision_ignore(decision);
      g_object_unref(decision);
    }
    if (inbox) inbox->close();
    // Pending evaluations end now, each completion with an error.
    g_cancellable_cancel(cancellable);
    // A dialog still open gets its default answer while its page is there.
    dialogs->answerAllWithDefault();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView);
    // A widget the host destroyed first has lost its handlers already.
    if (manager) {
      if (bridgeHandler && g_signal_handler_is_connected(manager, bridgeHandler))
        g_signal_handler_disconnect(manager, bridgeHandler);
#if defined(ORVANE_WEBKITGTK_6)
      webkit_user_content_manager_unregister_script_message_handler(manager, kBridgeHandler, kBridgeWorld);
#else
      webkit_user_content_manager_unregister_script_message_handler_in_world(manager, kBridgeHandler,
                                                                             kBridgeWorld);
#endif
    }
    if (destroyHandler && g_signal_handler_is_connected(webView, destroyHandler)) {
      g_signal_handler_disconnect(webView, destroyHandler);
    }
    for (gulong handler : pageHandlers) {
      if (g_signal_handler_is_connected(webView, handler)) g_signal_handler_disconnect(webView, handler);
    }
    GtkWidget* widget = GTK_WIDGET(webView);
#if GTK_MAJOR_VERSION >= 4
    // Our container is the only parent a game's web view has.
    if (gtk_widget_get_parent(widget)) gtk_widget_unparent(widget);
#else
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
      gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_widget_destroy(widget);
#endif
    g_object_unref(webView);
    g_object_unref(cancellable);
  });
}

std::shared_ptr<ORVWebKitGtkWebView> ORVWebKitGtkWebView::strongSelf() {
  return std::static_pointer_cast<ORVWebKitGtkWebView>(shared_from_this());
}

std::weak_ptr<ORVWebKitGtkWebView> ORVWebKitGtkWebView::weakSelf() { return strongSelf(); }

std::string ORVWebKitGtkWebView::nativeDescription() const {
  return orv::format("WebKitWebView = %p", static_cast<const void*>(webView_.get()));
}

bool ORVWebKitGtkWebView::nativeViewAlive() const { return !widgetDestroyed_; }

void ORVWebKitGtkWebView::loadNative(const std::string& url) {
  webkit_web_view_load_uri(webView_.get(), url.c_str());
}

void ORVWebKitGtkWebView::evaluateNative(const std::string& script, ORVScriptCompletion done) {
  webkit_web_view_evaluate_javascript(webView_.get(), script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, cancellable_.get(), &ORVWebKitGtkWebView::onEvaluated,
                                      new ORVScriptCompletion(std::move(done)));
}

void ORVWebKitGtkWebView::registryChanged(const std::optional<std::string>& newChannel) {
  installScripts();
  // The document shown has a new channel at once, as the next ones will. A
  // view that never loaded shows none (and has no web process to ask).
  if (newChannel && webkit_web_view_get_uri(webView_.get()))
    evaluateInBridgeWorld(orv::pageBridgeAddChannelScript(*newChannel));
}

void ORVWebKitGtkWebView::evaluateInBridgeWorld(const std::string& script) {
  if (widgetDestroyed_) return;
  webkit_web_view_evaluate_javascript(webView_.get(), script.data(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, cancellable_.get(), nullptr, nullptr);
}

void ORVWebKitGtkWebView::installScripts() {
  if (widgetDestroyed_) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_.get());
  auto add = [manager](const std::string& source, const char* world) {
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr,
                                                 nullptr)
              : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  };
  // Scripts run in the order they were added: the bridge first, so that the
  // user scripts find the channels.
  webkit_user_content_manager_remove_all_scripts(manager);
  add(orv::pageBridgeIsolatedWorldScript(kTransport, budget_), kBridgeWorld);
  // As WebKit's own handlers were: a page may replace its handler's postMessage.
  add(orv::pageBridgeMainWorldScript(channelNames(), budget_, true), nullptr);
  for (const std::string& source : userScripts()) add(source, nullptr);
}

#if defined(ORVANE_WEBKITGTK_6)
void ORVWebKitGtkWebView::onBridgeMessage(WebKitUserContentManager*, JSCValue* value, gpointer weakView) {
  if (std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock())
    self->receiveBridgeText(value);
}
#else
void ORVWebKitGtkWebView::onBridgeMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                          gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
  if (self && result) self->receiveBridgeText(webkit_javascript_result_get_js_value(result));
}
#endif

void ORVWebKitGtkWebView::receiveBridgeText(JSCValue* value) {
  if (!inbox_ || !value || !jsc_value_is_string(value)) return;
  // The text WebKit carried to this process: read once, as UTF-8.
  gchar* text = jsc_value_to_string(value);
  if (!text) return;
  const size_t size = std::strlen(text);
  if (inbox_->admits(size)) inbox_->receive(std::string_view(text, size), std::string());
  g_free(text);
}

void ORVWebKitGtkWebView::onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ORVScriptCompletion> done(static_cast<ORVScriptCompletion*>(data));
  GError* error = nullptr;
  // The script's value is not handed on.
  ORVGObject<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
  std::optional<std::string> description;
  if (error) {
    description = error->message ? error->message : "the script failed";
    g_error_free(error);
  }
  (*done)(description);
}

void ORVWebKitGtkWebView::onUriChanged(GObject* webView, GParamSpec*, gpointer weakView) {
  // While a load is on its way the address may be one that is never shown (a
  // redirect that is refused); the load's commit tells the address shown.
  // Outside a load the address changes within the document shown.
  if (webkit_web_view_is_loading(WEBKIT_WEB_VIEW(webView))) return;
  if (std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock())
    self->takeUri();
}

void ORVWebKitGtkWebView::takeUri() {
  const char* uri = webkit_web_view_get_uri(webView_.get());
  setShownUrl(uri ? std::optional<std::string>(uri) : std::nullopt);
}

void ORVWebKitGtkWebView::onResourceLoadStarted(WebKitWebView* webView, WebKitWebResource* resource,
                                                WebKitURIRequest* request, gpointer weakView) {
  // WebKitGTK asks its navigation policy for every frame alike; the main
  // resource is the one load that is the top frame's own.
  if (resource != webkit_web_view_get_main_resource(webView)) return;
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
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

void ORVWebKitGtkWebView::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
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
    case WEBKIT_LOAD_REDIRECTED: {
      const char* uri = webkit_web_view_get_uri(webView);
      // Asked already, before the redirect's request left.
      const bool asked = !load.redirectAsked.empty() && g_strcmp0(uri, load.redirectAsked.c_str()) == 0;
      load.redirectAsked.clear();
      if (asked || self->checkNavigation(uri)) self->load_.url = withoutQueryAndFragment(uri);
      break;
    }
    case WEBKIT_LOAD_COMMITTED: {
      // A document without a request (about:blank) commits with nothing
      // asked before: WebKit asks about it alike for every frame, a new
      // frame's first document too. The top frame's is asked about now; a
      // refused one goes, and the page it replaced comes back once it has loaded.
      const char* committed = webkit_web_view_get_uri(webView);
      if (load.startToReport && !load.errorPage && !load.refused && committed &&
          g_ascii_strncasecmp(committed, "http", 4) != 0 && !self->checkNavigation(committed, false)) {
        load.restore = true;
        break;
      }
      self->takeUri();
      if (load.errorPage || load.refused) break;
      load.url = withoutQueryAndFragment(webkit_web_view_get_uri(webView));
      const uint64_t number = self->loadNumber_;
      const std::string url = load.url;
      self->reportStart();
      ORVWebViewLoadObserver* observer = self->reportingObserver();
      if (number == self->loadNumber_ && observer) observer->webViewDidCommitLoad(*self, url);
      break;
    }
    case WEBKIT_LOAD_FINISHED: {
      // WebKit finishes a failed or stopped load too, and a load it replaced
      // with a newer one (already under the newer one's address).
      const uint64_t number = self->loadNumber_;
      if (load.restore) {
        // By its entry: the page shown before the refused document.
        WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(webView);
        self->load_ = Load{};
        if (WebKitBackForwardListItem* back = webkit_back_forward_list_get_back_item(history))
          webkit_web_view_go_to_back_forward_list_item(webView, back);
        break;
      }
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
          ORVWebViewLoadObserver* observer = self->reportingObserver();
          if (number == self->loadNumber_ && observer) observer->webViewDidFinishLoad(*self, url);
        }
      }
      if (number == self->loadNumber_) self->load_ = Load{};
      break;
    }
  }
}

gboolean ORVWebKitGtkWebView::onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* failingUri,
                                           GError* error, gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
  if (!self || !error) return FALSE;
  Load& load = self->load_;
  load.failed = true;
  if (error->domain == WEBKIT_POLICY_ERROR && error->code == kBlockedByContentRules && !load.refused &&
      !self->checkNavigation(failingUri, false)) {
    // The navigation rules held the top frame's load back before its request
    // left, and the delegate says no: the page shown stays, with no error page.
    self->errorPageDue_ = false;
    return TRUE;
  }
  // A load stopped, or replaced by a newer one, is cancelled: no failure, and WebKit shows no page for it.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) return FALSE;
  // WebKit shows no page for these either.
  self->errorPageDue_ = !g_error_matches(error, WEBKIT_POLICY_ERROR,
                                         WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
#if !defined(ORVANE_WEBKITGTK_6)
  // WebKitGTK 6.0 has no plugins.
  self->errorPageDue_ = self->errorPageDue_ &&
                        !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
#endif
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

gboolean ORVWebKitGtkWebView::onLoadFailedWithTlsErrors(WebKitWebView*, const char* failingUri,
                                                        GTlsCertificate*, GTlsCertificateFlags errors,
                                                        gpointer weakView) {
  // WebKit says "load-failed" next, and the failure is told then, once, with the certificate's problem.
  if (std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock()) {
    self->load_.certificateErrors = errors;
    self->load_.certificateUri = withoutQueryAndFragment(failingUri);
  }
  return FALSE;
}

void ORVWebKitGtkWebView::onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                                 gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
  if (!self || self->webProcessEnded_) return;
  self->webProcessEnded_ = true;
  if (ORVWebViewLoadObserver* observer = self->reportingObserver())
    observer->webViewWebProcessDidEnd(*self, webProcessEndOf(reason));
}

void ORVWebKitGtkWebView::onResponsiveChanged(GObject* webView, GParamSpec*, gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
  if (!self) return;
  const bool responsive = webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(webView));
  if (responsive == self->webProcessResponsive_) return;
  self->webProcessResponsive_ = responsive;
  if (ORVWebViewLoadObserver* observer = self->reportingObserver())
    observer->webViewWebProcessResponsiveDidChange(*self, responsive);
}

void ORVWebKitGtkWebView::reportStart() {
  if (!load_.startToReport) return;
  load_.startToReport = false;
  if (ORVWebViewLoadObserver* observer = reportingObserver()) observer->webViewDidStartLoad(*this, load_.url);
}

void ORVWebKitGtkWebView::reportFailure(const ORVPageLoadFailure& failure) {
  const uint64_t number = loadNumber_;
  reportStart();
  ORVWebViewLoadObserver* observer = reportingObserver();
  if (number == loadNumber_ && observer) observer->webViewDidFailLoad(*this, failure);
}

bool ORVWebKitGtkWebView::checkNavigation(const char* url, bool stop) {
  ORVNavigationDelegate* delegate = navigationDelegate();
  if (!delegate || !url) return true;
  const uint64_t number = loadNumber_;
  if (delegate->webViewShouldNavigateMainFrame(*this, url)) return true;
  // A newer load that began meanwhile is not the one refused.
  if (number != loadNumber_) return false;
  // The page shown before stays: the load ends before anything of it is shown.
  load_.refused = true;
  load_.startToReport = false;
  if (stop) webkit_web_view_stop_loading(webView_.get());
  return false;
}

gboolean ORVWebKitGtkWebView::onDecidePolicy(WebKitWebView* webView, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer weakView) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
  if (!self) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* target = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The game view is one page: no window of the page's is opened, so nothing loads for one.
    ORV_LOG_ERROR(
        orv::format("the game view opens no window for %s", withoutQueryAndFragment(target).c_str()));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // WebKit does not say which frame a navigation is for. It moves the view's
  // address to a redirect of the top frame's load before it asks about it:
  // that one is the top frame's, asked about before its request leaves.
  if (webkit_navigation_action_is_redirect(action) && target &&
      g_strcmp0(target, webkit_web_view_get_uri(webView)) == 0) {
    self->load_.redirectAsked = target;
    if (self->checkNavigation(target, false)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return self->navigationRulesReady(decision) ? FALSE : TRUE;
}

bool ORVWebKitGtkWebView::navigationRulesReady(WebKitPolicyDecision* decision) {
  ORVNavigationDelegate* delegate = navigationDelegate();
  std::optional<std::vector<std::string>> origins = delegate ? delegate->mainFrameOrigins() : std::nullopt;
  const std::string rules = origins ? navigationRulesFor(*origins) : std::string();
  if (rules == navigationRules_ && !navigationRulesWanted_) return true;
  heldNavigations_.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  if (navigationRulesWanted_ == rules) return false;  // on their way
  navigationRulesWanted_ = rules;
  if (rules.empty()) {
    takeNavigationRules(rules, nullptr);
    return false;
  }
  if (auto found = compiledNavigationRules().find(rules); found != compiledNavigationRules().end()) {
    takeNavigationRules(rules, found->second);
    return false;
  }
  WebKitUserContentFilterStore* store = navigationRuleStore();
  if (!store) {
    takeNavigationRules(rules, nullptr);
    return false;
  }
  struct Making {
    WeakWebView view;
    std::string rules;
    std::string identifier;
  };
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  const std::string identifier = orv::format("top-frame-%zx", std::hash<std::string>{}(rules));
  webkit_user_content_filter_store_save(
      store, identifier.c_str(), bytes, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Making> making(static_cast<Making*>(data));
        GError* error = nullptr;
        WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
            WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
        if (error) {
          ORV_LOG_FUNC(ORVLogLevelError, "navigationRulesReady_block_invoke",
                       orv::format("the game view's navigation rules cannot be made: %s", error->message));
          g_error_free(error);
        }
        if (filter) {
          compiledNavigationRules().emplace(making->rules, filter);
          // The compiled rules stay mapped for the process; no file of the
          // origins shown stays behind.
          webkit_user_content_filter_store_remove(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), making->identifier.c_str(), nullptr,
              [](GObject* from, GAsyncResult* removal, gpointer) {
                GError* why = nullptr;
                webkit_user_content_filter_store_remove_finish(WEBKIT_USER_CONTENT_FILTER_STORE(from),
                                                               removal, &why);
                if (why) {
                  ORV_LOG_FUNC(
                      ORVLogLevelError, "navigationRulesReady_block_invoke_2",
                      orv::format("the game view's navigation rules stay on disk: %s", why->message));
                  g_error_free(why);
                }
              },
              nullptr);
        }
        if (std::shared_ptr<ORVWebKitGtkWebView> view = making->view.lock())
          view->takeNavigationRules(making->rules, filter);
      },
      new Making{weakSelf(), rules, identifier});
  g_bytes_unref(bytes);
  return false;
}

void ORVWebKitGtkWebView::takeNavigationRules(const std::string& rules, WebKitUserContentFilter* filter) {
  if (navigationRulesWanted_ != rules) return;  // newer ones are on their way
  navigationRulesWanted_.reset();
  if (!widgetDestroyed_) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_.get());
    if (navigationFilter_) webkit_user_content_manager_remove_filter(manager, navigationFilter_);
    navigationFilter_ = filter;
    if (filter) webkit_user_content_manager_add_filter(manager, filter);
  }
  // Rules that could not be made are not made again for every navigation:
  // the top frame's load is then refused once its request has left, as it starts.
  navigationRules_ = rules;
  std::vector<WebKitPolicyDecision*> held = std::move(heldNavigations_);
  heldNavigations_.clear();
  for (WebKitPolicyDecision* decision : held) {
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  }
}

void ORVWebKitGtkWebView::onDestroy(GtkWidget*, gpointer weakView) {
  // The host destroyed the widget (say, with its window): later calls leave it alone.
  if (std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock())
    self->widgetDestroyed_ = true;
}

// --- The page's dialogs

void ORVWebKitGtkWebView::runDialog(const std::shared_ptr<ORVWebKitGtkWebView>& self, ORVPageDialog dialog,
                                    std::function<void(const ORVPageDialogAnswer&)> finish) {
  const ORVPageDialog::Kind kind = dialog.kind;
  if (!self) {
    finish(ORVPageDialogAnswer::defaultFor(kind));
    return;
  }
  ORVPageDialogReply reply = self->dialogs_->open(kind, std::move(finish));
  ORVWebViewLoadObserver* observer = self->reportingObserver();
  if (observer && observer->webViewRunPageDialog(*self, dialog, reply)) return;
  reply(ORVPageDialogAnswer::defaultFor(kind));
}

gboolean ORVWebKitGtkWebView::onScriptDialog(WebKitWebView* webView, WebKitScriptDialog* scriptDialog,
                                             gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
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
  runDialog(self, std::move(dialog), std::move(finish));
  state->inHandler = false;
  // WebKit waits for the close, without blocking.
  if (!state->answered) webkit_script_dialog_ref(scriptDialog);
  return TRUE;
}

gboolean ORVWebKitGtkWebView::onAuthenticate(WebKitWebView* webView, WebKitAuthenticationRequest* request,
                                             gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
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
  runDialog(self, std::move(dialog), std::move(finish));
  return TRUE;
}

gboolean ORVWebKitGtkWebView::onRunFileChooser(WebKitWebView* webView, WebKitFileChooserRequest* request,
                                               gpointer weakView) {
  std::shared_ptr<ORVWebKitGtkWebView> self = static_cast<WeakWebView*>(weakView)->lock();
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
  runDialog(self, std::move(dialog), std::move(finish));
  return TRUE;
}

gboolean ORVWebKitGtkWebView::onPermissionRequest(WebKitWebView* webView, WebKitPermissionRequest* request,
                                                  gpointer) {
  const char* uri = webkit_web_view_get_uri(webView);
  ORV_LOG_INFO(orv::format("a page permission request (%s) of %s denied", G_OBJECT_TYPE_NAME(request),
                           withoutQueryAndFragment(uri ? uri : "").c_str()));
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean ORVWebKitGtkWebView::onPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;  // no print dialog
}

gboolean ORVWebKitGtkWebView::onRunColorChooser(WebKitWebView*, WebKitColorChooserRequest* request,
                                                gpointer) {
  webkit_color_chooser_request_cancel(request);
  return TRUE;
}
