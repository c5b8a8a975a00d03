// The GTK toolkit of the `orvane` command: GTK on the display, the Linux
// desktop platform with its WebKitGTK views, GLib's default main context as
// the event loop, and a web view's snapshot taken by WebKit and written with
// cairo.
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

#include "orvane/gtk/ORVGtk.h"
#include "tools/orvane/ORVMainLoop.h"
#include "tools/orvane/ORVSnapshot.h"
#include "tools/orvane/ORVToolkit.h"

namespace {

// A page that keeps GLib busy must not keep one round from ending.
constexpr int kMaxIterationsPerRound = 200;

class GLibLoop : public ORVToolkitLoop {
 public:
  void runReady() override {
    for (int i = 0; i < kMaxIterationsPerRound && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
  }
  void waitAndRun(std::chrono::milliseconds maxWait) override {
    // Blocks in GLib's poll until a source is ready, a wake-up, or the time-out.
    GSource* timeout = g_timeout_source_new(static_cast<guint>(maxWait.count()));
    g_source_set_callback(
        timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(timeout, nullptr);
    g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timeout);
    g_source_unref(timeout);
  }
  void wake() override { g_main_context_wakeup(nullptr); }
};

// The window stays until the process ends: the engine's container view keeps
// its layout, and the window goes with the display.
class GtkToolWindow : public ORVToolWindow {
 public:
  explicit GtkToolWindow(std::shared_ptr<ORVView> container) : container_(std::move(container)) {}
  std::shared_ptr<ORVView> container() override { return container_; }

 private:
  std::shared_ptr<ORVView> container_;
};

// What the snapshot's completion hands back; shared, since a completion
// that comes after the wait gave up still writes here.
struct Pending {
  bool done = false;
  cairo_surface_t* surface = nullptr;
  std::string error;
  ~Pending() {
    if (surface) cairo_surface_destroy(surface);
  }
};

void snapshotTaken(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface) {
    (*pending)->surface = surface;
  } else {
    (*pending)->error = error ? error->message : "WebKit gave no snapshot";
  }
  if (error) g_error_free(error);
  (*pending)->done = true;
  delete pending;
}

class GtkToolkit : public ORVToolkit {
 public:
  const char* name() const override { return "gtk"; }
  std::shared_ptr<ORVPlatform> createPlatform() override { return ORVPlatform::createDefault(); }
  ORVToolkitLoop& loop() override { return loop_; }

  std::unique_ptr<ORVToolWindow> showWindow(const std::string& title, int width, int height) override {
    std::shared_ptr<ORVView> container = ORVGtk::createContainerView();
    if (!container) return nullptr;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_container_add(GTK_CONTAINER(window), ORVGtk::widgetOf(container));
    gtk_widget_show_all(window);
    return std::make_unique<GtkToolWindow>(std::move(container));
  }

  bool writeSnapshot(const std::shared_ptr<ORVWebView>& webView, ORVMainLoop& loop, const std::string& path,
                     ORVSnapshotInfo* info, std::string* error) override;

 private:
  GLibLoop loop_;
};

bool GtkToolkit::writeSnapshot(const std::shared_ptr<ORVWebView>& view, ORVMainLoop& loop,
                               const std::string& path, ORVSnapshotInfo* info, std::string* error) {
  GtkWidget* webView = view ? ORVGtk::widgetOf(view) : nullptr;
  if (!webView || !WEBKIT_IS_WEB_VIEW(webView)) {
    *error = "there is no web view to take a snapshot of";
    return false;
  }
  auto pending = std::make_shared<Pending>();
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(webView), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, snapshotTaken,
                               new std::shared_ptr<Pending>(pending));
  if (!loop.runUntil([&] { return pending->done; }, std::chrono::seconds(10))) {
    *error = "WebKit did not draw the snapshot within 10 s";
    return false;
  }
  if (!pending->surface) {
    *error = pending->error;
    return false;
  }
  // The snapshot may be of any surface type; an image surface can be read and written.
  cairo_surface_t* surface = pending->surface;
  cairo_surface_t* image = surface;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
    double x1, y1, x2, y2;
    cairo_t* probe = cairo_create(surface);
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    image =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
    cairo_t* copy = cairo_create(image);
    cairo_set_source_surface(copy, surface, -x1, -y1);
    cairo_paint(copy);
    cairo_destroy(copy);
  }
  cairo_surface_flush(image);
  info->width = cairo_image_surface_get_width(image);
  info->height = cairo_image_surface_get_height(image);
  info->sampledColours = ORVSampledColours(cairo_image_surface_get_data(image), info->width, info->height,
                                           cairo_image_surface_get_stride(image));
  cairo_status_t written = cairo_surface_write_to_png(image, path.c_str());
  if (image != surface) cairo_surface_destroy(image);
  if (written != CAIRO_STATUS_SUCCESS) {
    *error = std::string("the PNG cannot be written: ") + cairo_status_to_string(written);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ORVToolkit> ORVStartGtkToolkit(std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    *error = std::string("GTK cannot open the display \"") + (display ? display : "") + "\"";
    return nullptr;
  }
  return std::make_unique<GtkToolkit>();
}
