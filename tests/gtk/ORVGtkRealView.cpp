// The GTK backend as the toolkit of the shared real-view cases.
#include "tests/gtk/ORVGtkRealView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "orvane/gtk/ORVGtk.h"
#include "tests/gtk/ORVGtkTestSupport.h"

namespace orvtest {
namespace {

// Lets the shared view cases drive real GTK 3 widgets. A test asks the toolkit for a window, puts
// web views into that window's container, and then reads parents, allocations and WebKit state
// back from the widgets. Sizes, loads and finalization move on only while the GLib main loop runs,
// so a check made right after a change can still see the old state; cases wait through runUntil
// first. The toolkit itself holds no state, so one instance serves them all.
WebKitWebView* webKitViewOf(const std::shared_ptr<ORVWebView>& webView) {
  return WEBKIT_WEB_VIEW(ORVGtk::widgetOf(webView));
}

// WebKit's getters may return null, and building a std::string from null is undefined.
std::string textOrEmpty(const char* text) { return text ? text : ""; }

// Gives the size GTK last allotted, not the one asked for: a widget allotted 400 by 300 reads
// "400x300".
std::string allocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return std::to_string(allocation.width) + "x" + std::to_string(allocation.height);
}

class GtkTestWindow : public ORVTestWindow {
 public:
  // The container goes in before the window is shown, so one show_all reaches both. A null
  // container leaves an empty window, which a case can notice through container().
  GtkTestWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    container_ = ORVGtk::createContainerView();
    if (container_) gtk_container_add(GTK_CONTAINER(window_), ORVGtk::widgetOf(container_));
    gtk_widget_show_all(window_);
  }
  // The view is let go while its widget still stands in the window, then the window is destroyed
  // unless destroyWindow() did so already. The last loop run, bounded by 5 seconds, works off
  // queued events so they don't spill into the next case.
  ~GtkTestWindow() override {
    container_.reset();
    if (window_) gtk_widget_destroy(window_);
    runMainLoopUntil([] { return !g_main_context_pending(nullptr); }, 5);
  }

  std::shared_ptr<ORVView> container() const override { return container_; }
  // This only asks for the size; the allocation follows once the main loop has run.
  void resize(int width, int height) override { gtk_window_resize(GTK_WINDOW(window_), width, height); }
  void destroyWindow() override {
    gtk_widget_destroy(window_);
    // Keeps the destructor from destroying the window a second time. The container is still held,
    // so a case can see a view outlive its widget.
    window_ = nullptr;
  }
  int childCount() const override {
    GList* children = gtk_container_get_children(GTK_CONTAINER(ORVGtk::widgetOf(container_)));
    int count = static_cast<int>(g_list_length(children));
    // The list is the caller's to free, but the widgets in it stay the container's.
    g_list_free(children);
    return count;
  }

 private:
  GtkWidget* window_ = nullptr;
  std::shared_ptr<ORVView> container_;
};

// The web view's widget and its user content manager (which holds the page's channels).
class GtkObjectWatch : public ORVWebViewObjectWatch {
 public:
  void watch(const std::shared_ptr<ORVWebView>& webView) override {
    GtkWidget* widget = ORVGtk::widgetOf(webView);
    // A failed ASSERT leaves only this function: the test is marked failed, the caller goes on,
    // and nothing has been watched.
    ASSERT_NE(widget, nullptr);
    counter_.watch(widget);
    counter_.watch(webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget)));
  }
  int watched() const override { return counter_.watched(); }
  int alive() const override { return counter_.alive(); }

 private:
  ORVFinalizeCounter counter_;
};

class GtkToolkit : public ORVRealViewToolkit {
 public:
  std::string name() const override { return "Gtk"; }
  std::shared_ptr<ORVPlatform> createPlatform() const override { return ORVPlatform::createDefault(); }
  std::unique_ptr<ORVTestWindow> openWindow(std::string* error) const override {
    // Unlike gtk_init, which ends the program when there is no display, this returns false, so the
    // caller gets a message and a null window.
    if (!gtk_init_check(nullptr, nullptr)) {
      *error = "GTK needs a display; run under xvfb-run";
      return nullptr;
    }
    return std::make_unique<GtkTestWindow>();
  }
  bool runUntil(const std::function<bool()>& done, int seconds) const override {
    return runMainLoopUntil(done, seconds);
  }
  std::set<pid_t> pageProcesses() const override { return webProcessesBelowThisProcess(); }
  std::unique_ptr<ORVWebViewObjectWatch> watchObjects() const override {
    return std::make_unique<GtkObjectWatch>();
  }
  bool standsIn(const std::shared_ptr<ORVWebView>& webView,
                const std::shared_ptr<ORVView>& container) const override {
    GtkWidget* widget = ORVGtk::widgetOf(webView);
    // Without the widget check, a missing widget and a missing container would both give null and
    // count as a match.
    return widget && gtk_widget_get_parent(widget) == ORVGtk::widgetOf(container);
  }
  bool shows(const std::shared_ptr<ORVView>& container,
             const std::shared_ptr<ORVView>& subview) const override {
    GtkWidget* widget = ORVGtk::widgetOf(subview);
    return widget && gtk_widget_get_parent(widget) == ORVGtk::widgetOf(container);
  }
  bool fills(const std::shared_ptr<ORVWebView>& webView,
             const std::shared_ptr<ORVView>& container) const override {
    GtkAllocation web, layout;
    gtk_widget_get_allocation(ORVGtk::widgetOf(webView), &web);
    gtk_widget_get_allocation(ORVGtk::widgetOf(container), &layout);
    // The layout's own x and y play no part: the web view has to start at 0,0 and have the
    // layout's full size.
    return web.x == 0 && web.y == 0 && web.width == layout.width && web.height == layout.height;
  }
  bool standsAt(const std::shared_ptr<ORVWebView>& webView, const ORVRect& frame) const override {
    GtkAllocation a;
    gtk_widget_get_allocation(ORVGtk::widgetOf(webView), &a);
    return a.x == frame.x && a.y == frame.y && a.width == frame.width && a.height == frame.height;
  }
  bool isOutOf(const std::shared_ptr<ORVWebView>& webView,
               const std::shared_ptr<ORVView>& container) const override {
    return gtk_widget_get_parent(ORVGtk::widgetOf(webView)) != ORVGtk::widgetOf(container);
  }
  // Escaping keeps the script whole inside the URL: a bare # would start the fragment and cut the
  // page off there, so "a#b" travels as "a%23b". With FALSE, characters beyond ASCII are escaped
  // too, as UTF-8 bytes. A script holding a closing script tag would still end the element early.
  std::string pageRunning(const std::string& script) const override {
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
        // Only the error domain is named here; the code is left open.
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
          // Both halves are needed: the view can already name the failed address while the load is
          // still under way. g_strcmp0 also copes with a view that has no address yet.
          return g_strcmp0(webkit_web_view_get_uri(view), failedUrl.c_str()) == 0 &&
                 !webkit_web_view_is_loading(view);
        },
        seconds);
  }
  bool isLoading(const std::shared_ptr<ORVWebView>& webView) const override {
    return webkit_web_view_is_loading(webKitViewOf(webView));
  }
  // The web view's web context, and the website data manager that keeps its folders.
  ORVWebsiteDataStore websiteDataOf(const std::shared_ptr<ORVWebView>& webView) const override {
    WebKitWebContext* context = webkit_web_view_get_context(webKitViewOf(webView));
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    // WebKit tells ephemeral data of the context and of its manager: both say the same.
    EXPECT_EQ(static_cast<bool>(webkit_website_data_manager_is_ephemeral(manager)),
              static_cast<bool>(webkit_web_context_is_ephemeral(context)));
    // The context pointer serves as the store's identity, so two views share their data when it is
    // equal. A folder that isn't set comes out as an empty string.
    return {context, context == webkit_web_context_get_default(),
            static_cast<bool>(webkit_web_context_is_ephemeral(context)),
            textOrEmpty(webkit_website_data_manager_get_base_data_directory(manager)),
            textOrEmpty(webkit_website_data_manager_get_base_cache_directory(manager))};
  }
  std::vector<std::string> defaultWebsiteDataFolders() const override {
    WebKitWebsiteDataManager* defaults =
        webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
    std::vector<std::string> folders;
    for (const char* place : {webkit_website_data_manager_get_base_data_directory(defaults),
                              webkit_website_data_manager_get_base_cache_directory(defaults)}) {
      // Folders that aren't set are left out, so the result holds between zero and two paths.
      if (place) folders.emplace_back(place);
    }
    return folders;
  }
  std::string sizesOf(const std::shared_ptr<ORVWebView>& webView,
                      const std::shared_ptr<ORVView>& container) const override {
    GtkWidget* widget = ORVGtk::widgetOf(webView);
    int w, h;
    // A request of -1 means that none was set for that dimension. The whole reads, for example,
    // "web 400x300 layout 400x300 request -1x-1".
    gtk_widget_get_size_request(widget, &w, &h);
    return "web " + allocationOf(widget) + " layout " + allocationOf(ORVGtk::widgetOf(container)) +
           " request " + std::to_string(w) + "x" + std::to_string(h);
  }
};

}  // namespace

const ORVRealViewToolkit& gtkToolkit() {
  // Built on the first call and kept until the program ends, so the address handed to the test
  // instantiations stays valid, even when they ask for it during static initialization.
  static const GtkToolkit toolkit;
  return toolkit;
}

}  // namespace orvtest
