// Taking a web view's snapshot with WebKit and writing it with cairo.
#include "tools/orvane/ORVSnapshot.h"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <set>

#include "tools/orvane/ORVMainLoop.h"

namespace {

// What the snapshot's completion hands back; shared, since a completion
// that comes after the wait gave up still writes here.
struct Pending {
  // The condition ORVWriteSnapshot() waits on. It is set on failure too, so an error ends the wait
  // at once and not after the full 10 s.
  bool done = false;
  cairo_surface_t* surface = nullptr;
  std::string error;
  // Runs when the last holder lets go: ORVWriteSnapshot() normally, or the completion itself if it
  // comes after the time-out. Either way the surface is released once.
  ~Pending() {
    if (surface) cairo_surface_destroy(surface);
  }
};

// `data` is a heap-allocated shared pointer made for this one call, and is deleted here. The
// finish call hands over the surface, which from then on belongs to the Pending block.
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

// Looks at every fourth pixel of every fourth row, so 640 by 480 gives 160 * 120 = 19200 samples.
// The flush makes pending drawing visible in the raw pixels. An image without pixels counts 0
// colours.
int sampledColours(cairo_surface_t* image) {
  cairo_surface_flush(image);
  const unsigned char* data = cairo_image_surface_get_data(image);
  int width = cairo_image_surface_get_width(image);
  int height = cairo_image_surface_get_height(image);
  int stride = cairo_image_surface_get_stride(image);
  if (!data || width <= 0 || height <= 0) return 0;
  std::set<uint32_t> colours;
  for (int y = 0; y < height; y += 4) {
    // The stride is in bytes and can be larger than the width needs, so the row is found in bytes
    // before it is read as 32-bit pixels.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; x += 4) colours.insert(row[x]);
  }
  return static_cast<int>(colours.size());
}

}  // namespace

bool ORVWriteSnapshot(GtkWidget* webView, ORVMainLoop& loop, const std::string& path, ORVSnapshotInfo* info,
                      std::string* error) {
  if (!webView || !WEBKIT_IS_WEB_VIEW(webView)) {
    *error = "there is no web view to take a snapshot of";
    return false;
  }
  auto pending = std::make_shared<Pending>();
  // The completion gets its own reference to the block, so returning on a time-out leaves it valid
  // memory to write to.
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
    // The clip of a fresh context gives the bounds of a surface that has no width or height to ask
    // for. Painting at (-x1, -y1) moves its top left corner to (0, 0) of the copy.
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
  info->width = cairo_image_surface_get_width(image);
  info->height = cairo_image_surface_get_height(image);
  info->sampledColours = sampledColours(image);
  cairo_status_t written = cairo_surface_write_to_png(image, path.c_str());
  // Only a copy is destroyed here. The original belongs to the Pending block, which would
  // otherwise release it a second time.
  if (image != surface) cairo_surface_destroy(image);
  if (written != CAIRO_STATUS_SUCCESS) {
    *error = std::string("the PNG cannot be written: ") + cairo_status_to_string(written);
    return false;
  }
  return true;
}
