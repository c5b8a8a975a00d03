// The GTK 4 backend as the toolkit of the shared real-view cases.
#include "tests/gtk4/ORVGtk4RealView.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

#include "orvane/gtk4/ORVGtk4.h"
#include "tests/support/ORVGlibTestSupport.h"

namespace orvtest {
namespace {

WebKitWebView* webKitViewOf(const std::shared_ptr<ORVWebView>& webView) {
  return WEBKIT_WEB_VIEW(ORVGtk4::widgetOf(webView));
}

// Building a std::string from a null pointer is undefined, and WebKit may give null for a folder,
// as it does for ephemeral data.
std::string textOrEmpty(const char* text) { return text ? text : ""; }

// Tells size only, as in "400x300", and reflects the last layout pass: a widget not yet laid out
// reads "0x0".
std::string allocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return std::to_string(allocation.width) + "x" + std::to_string(allocation.height);
}

// A real top-level window with the container as its child. GTK must be initialised before one is
// built, which openWindow sees to.
class Gtk4TestWindow : public ORVTestWindow {
 public:
  Gtk4TestWindow() {
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    container_ = ORVGtk4::createContainerView();
    if (container_) gtk_window_set_child(GTK_WINDOW(window_), ORVGtk4::widgetOf(container_));
    // Presenting only asks for the window. It is mapped and laid out in later turns of the main
    // loop, so sizes mean nothing until the loop has run.
    gtk_window_present(GTK_WINDOW(window_));
  }
  ~Gtk4TestWindow() override {
    // This reference goes first, so that it does not keep the container alive past the window. The
    // loop then runs until nothing is pending, for at most 5 seconds, so that leftover work does
    // not spill into the next case.
    container_.reset();
    if (window_) gtk_window_destroy(GTK_WINDOW(window_));
    runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  }

  std::shared_ptr<ORVView> container() const override { return container_; }
  void resize(int width, int height) override {
    // GTK 4 has no gtk_window_resize; a new default size resizes a window already shown, once the
    // loop runs. The window must not have been destroyed.
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  }
  void destroyWindow() override {
    gtk_window_destroy(GTK_WINDOW(window_));
    // Keeps the destructor from destroying the window twice. container_ stays held, so a case can
    // go on using the container after its window went.
    window_ = nullptr;
  }
  int childCount() const override {
    int count = 0;
    // GTK 4 has no GtkContainer to list children, so the sibling links are walked. Hidden children
    // count too.
    for (GtkWidget* child = gtk_widget_get_first_child(ORVGtk4::widgetOf(container_)); child;
         child = gtk_widget_get_next_sibling(child))
      ++count;
    return count;
  }

 private:
  GtkWidget* window_ = nullptr;
  std::shared_ptr<ORVView> container_;
};

// The web view's widget and its user content manager (which holds the page's channels).
class Gtk4ObjectWatch : public ORVWebViewObjectWatch {
 public:
  void watch(const std::shared_ptr<ORVWebView>& webView) override {
    GtkWidget* widget = ORVGtk4::widgetOf(webView);
    // A failed assertion returns from this method only: the case goes on, with nothing added to
    // watched().
    ASSERT_NE(widget, nullptr);
    counter_.watch(widget);
    // The manager is a GObject of its own and can outlive the widget if something else still holds
    // it, so it is counted separately.
    counter_.watch(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget)));
  }
  int watched() const override { return counter_.watched(); }
  int alive() const override { return counter_.alive(); }

 private:
  ORVFinalizeCounter counter_;
};

class Gtk4Toolkit : public ORVRealViewToolkit {
 public:
  std::string name() const override { return "Gtk4"; }
  std::shared_ptr<ORVPlatform> createPlatform() const override { return ORVPlatform::createDefault(); }
  std::unique_ptr<ORVTestWindow> openWindow(std::string* error) const override {
    // Unlike gtk_init, this returns FALSE without a display instead of ending the program, so the
    // caller gets null and a reason. `error` must not be null.
    if (!gtk_init_check()) {
      *error = "GTK needs a display; run under xvfb-run";
      return nullptr;
    }
    return std::make_unique<Gtk4TestWindow>();
  }
  bool runUntil(const std::function<bool()>& done, int seconds) const override {
    return runMainLoopUntil(done, seconds);
  }
  std::set<pid_t> pageProcesses() const override { return webProcessesBelowThisProcess(); }
  // WebKitGTK 6.0 swaps processes on every cross-site navigation and keeps
  // the process of a view that went for a later page of the same site.
  bool reusesPageProcesses() const override { return true; }
  std::unique_ptr<ORVWebViewObjectWatch> watchObjects() const override {
    return std::make_unique<Gtk4ObjectWatch>();
  }
  bool standsIn(const std::shared_ptr<ORVWebView>& webView,
                const std::shared_ptr<ORVView>& container) const override {
    GtkWidget* widget = ORVGtk4::widgetOf(webView);
    // Only a direct child counts; a web view nested deeper in the container does not.
    return widget && gtk_widget_get_parent(widget) == ORVGtk4::widgetOf(container);
  }
  bool shows(const std::shared_ptr<ORVView>& container,
             const std::shared_ptr<ORVView>& subview) const override {
    GtkWidget* widget = ORVGtk4::widgetOf(subview);
    // This reads the widget's own visible flag, not its ancestors': a subview in a hidden
    // container still counts as shown.
    return widget && gtk_widget_get_parent(widget) == ORVGtk4::widgetOf(container) &&
           gtk_widget_get_visible(widget);
  }
  bool fills(const std::shared_ptr<ORVWebView>& webView,
             const std::shared_ptr<ORVView>& container) const override {
    GtkAllocation web, layout;
    gtk_widget_get_allocation(ORVGtk4::widgetOf(webView), &web);
    gtk_widget_get_allocation(ORVGtk4::widgetOf(container), &layout);
    // A child's position is relative to its parent, so 0,0 is the container's corner and the
    // container's own x and y play no part. In a 400x300 container, only 0,0 with 400x300 passes.
    return web.x == 0 && web.y == 0 && web.width == layout.width && web.height == layout.height;
  }
  bool standsAt(const std::shared_ptr<ORVWebView>& webView, const ORVRect& frame) const override {
    GtkAllocation a;
    gtk_widget_get_allocation(ORVGtk4::widgetOf(webView), &a);
    // The match is exact, without tolerance, against the last layout pass; a frame set since then
    // shows only after the loop has run.
    return a.x == frame.x && a.y == frame.y && a.width == frame.width && a.height == frame.height;
  }
  bool isOutOf(const std::shared_ptr<ORVWebView>& webView,
               const std::shared_ptr<ORVView>& container) const override {
    // Also true when the web view has no parent at all, since null differs from the container's
    // widget.
    return gtk_widget_get_parent(ORVGtk4::widgetOf(webView)) != ORVGtk4::widgetOf(container);
  }
  std::string pageRunning(const std::string& script) const override {
    // The whole page is escaped, tags included, because a bare # would start a fragment and cut
    // the script off. Non-ASCII bytes are escaped too: "é" becomes %C3%A9, which the charset in
    // the URL turns back. A script containing a closing script tag would still end early.
    gchar* escaped =
        g_uri_escape_string(("<!DOCTYPE html><script>" + script + "</script>").c_str(), nullptr, FALSE);
    std::string url = std::string("data:text/html;charset=utf-8,") + escaped;
    g_free(escaped);
    return url;
  }
  // GIO's error domains: WebKit tells what its network layer (libsoup) met.
  ORVExpectedLoadFailure expectedFailure(ORVLoadFailureCause cause) const override {
    switch (cause) {
      case ORVLoadFailureCause::ClosedPort:
        return {g_quark_to_string(G_IO_ERROR), G_IO_ERROR_CONNECTION_REFUSED, ""};
      case ORVLoadFailureCause::UnknownAuthority:
        return {g_quark_to_string(G_TLS_ERROR), G_TLS_ERROR_BAD_CERTIFICATE,
                "it is signed by an unknown authority"};
      case ORVLoadFailureCause::PeerWithoutTls:
        // No code is given here, only the TLS error domain.
        return {g_quark_to_string(G_TLS_ERROR), std::nullopt, ""};
    }
    return {};
  }
  // WebKit's error page is up under the failed address once it has loaded.
  bool waitForErrorPage(const std::shared_ptr<ORVWebView>& webView, const std::string& failedUrl,
                        int seconds) const override {
    WebKitWebView* view = webKitViewOf(webView);
    return runMainLoopUntil(
        [&] {
          // Both conditions are needed: the address alone can already match while the page is
          // still loading. g_strcmp0 copes with the null address of a view that has loaded
          // nothing.
          return g_strcmp0(webkit_web_view_get_uri(view), failedUrl.c_str()) == 0 &&
                 !webkit_web_view_is_loading(view);
        },
        seconds);
  }
  bool isLoading(const std::shared_ptr<ORVWebView>& webView) const override {
    return webkit_web_view_is_loading(webKitViewOf(webView));
  }
  // The web view's network session, and the website data manager that keeps its folders.
  ORVWebsiteDataStore websiteDataOf(const std::shared_ptr<ORVWebView>& webView) const override {
    WebKitNetworkSession* session = webkit_web_view_get_network_session(webKitViewOf(webView));
    WebKitWebsiteDataManager* manager = webkit_network_session_get_website_data_manager(session);
    // WebKit tells ephemeral data of the session and of its manager: both say the same.
    EXPECT_EQ(static_cast<bool>(webkit_website_data_manager_is_ephemeral(manager)),
              static_cast<bool>(webkit_network_session_is_ephemeral(session)));
    // The default session is a single shared object, so comparing pointers tells whether this view
    // uses it.
    return {session, session == webkit_network_session_get_default(),
            static_cast<bool>(webkit_network_session_is_ephemeral(session)),
            textOrEmpty(webkit_website_data_manager_get_base_data_directory(manager)),
            textOrEmpty(webkit_website_data_manager_get_base_cache_directory(manager))};
  }
  std::vector<std::string> defaultWebsiteDataFolders() const override {
    WebKitWebsiteDataManager* defaults =
        webkit_network_session_get_website_data_manager(webkit_network_session_get_default());
    std::vector<std::string> folders;
    for (const char* place : {webkit_website_data_manager_get_base_data_directory(defaults),
                              webkit_website_data_manager_get_base_cache_directory(defaults)}) {
      // A place WebKit does not name is left out, so the list holds two folders at most, data
      // before cache.
      if (place) folders.emplace_back(place);
    }
    return folders;
  }
  std::string sizesOf(const std::shared_ptr<ORVWebView>& webView,
                      const std::shared_ptr<ORVView>& container) const override {
    GtkWidget* widget = ORVGtk4::widgetOf(webView);
    int w, h;
    // -1 means that no size was requested, so a view without one reads "request -1x-1".
    gtk_widget_get_size_request(widget, &w, &h);
    return "web " + allocationOf(widget) + " layout " + allocationOf(ORVGtk4::widgetOf(container)) +
           " request " + std::to_string(w) + "x" + std::to_string(h);
  }
};

}  // namespace

const ORVRealViewToolkit& gtk4Toolkit() {
  // Built on the first call and kept until exit. The test suites take its address while static
  // objects are still being initialised, so a plain global here might not be constructed yet.
  static const Gtk4Toolkit toolkit;
  return toolkit;
}

}  // namespace orvtest
