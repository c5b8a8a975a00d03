// ORVGtk4ContainerView: the GTK 4 layout container, its size and its children.
#include "platform/gtk4/ORVGtk4ContainerView.h"

#include <algorithm>

#include "logging/ORVLogFormat.h"
#include "platform/ORVPixels.h"
#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk4/ORVGtk4WebView.h"

namespace {

// Raises negative sides to zero, so a size of (-1, 40) becomes the bounds (0 0; 0 40).
ORVRect boundsOf(int width, int height) {
  return ORVRect{0, 0, static_cast<double>(std::max(width, 0)), static_cast<double>(std::max(height, 0))};
}

}  // namespace

std::shared_ptr<ORVGtk4ContainerView> ORVGtk4ContainerView::create() {
  // A new widget's reference is floating; sinking it gives the view a reference of its own, which
  // the destructor gives back.
  auto* layout = ORV_GTK4_LAYOUT(g_object_ref_sink(orv_gtk4_layout_new()));
  std::shared_ptr<ORVGtk4ContainerView> view(new ORVGtk4ContainerView(layout));
  // The layout owns this callback and the view holds the layout, so a shared_ptr captured here
  // would form a cycle and the view would never be destroyed.
  std::weak_ptr<ORVGtk4ContainerView> weak = view;
  orv_gtk4_layout_on_allocate(layout, [weak](int width, int height) {
    // A new position in the window is no change of bounds. GTK takes no new
    // child sizes while it allocates: the observers hear of a change from
    // the main queue, just after this allocation.
    if (auto self = weak.lock()) self->takeBounds(boundsOf(width, height), &ORVGlibMainQueue::shared());
  });
  return view;
}

ORVGtk4ContainerView::ORVGtk4ContainerView(ORVGtk4Layout* layout)
    : ORVContainerViewBase(boundsOf(0, 0)), layout_(layout) {}

ORVGtk4ContainerView::~ORVGtk4ContainerView() {
  // The subviews go first, while the layout still holds their widgets.
  releaseSubviews();
  // Taking the pointer out of layout_ leaves exactly one unref, the one on the main thread. The
  // lambda captures the bare layout because this object may be gone when it runs.
  ORVGtk4Layout* layout = layout_.release();
  ORVGlibMainQueue::shared().runOnMain([layout] {
    // The host's widget tree may hold its own reference, so the layout can outlive this view; its
    // callback is dropped first.
    orv_gtk4_layout_on_allocate(layout, nullptr);
    g_object_unref(layout);
  });
}

const char* ORVGtk4ContainerView::typeName() const { return "ORVGtk4ContainerView"; }

std::string ORVGtk4ContainerView::nativeDescription() const {
  return orv::format("layout = %p", static_cast<const void*>(layout_.get()));
}

// showSubview() and removeNativeSubview() cast statically and rely on this check.
bool ORVGtk4ContainerView::acceptsSubview(const ORVView& subview) const {
  return dynamic_cast<const ORVGtk4WebView*>(&subview) != nullptr;
}

void ORVGtk4ContainerView::showSubview(const std::shared_ptr<ORVView>& subview) {
  auto webView = std::static_pointer_cast<ORVGtk4WebView>(subview);
  auto self = std::static_pointer_cast<ORVGtk4ContainerView>(shared_from_this());
  // Both strong captures keep the container and the web view alive until the work has run on the
  // main thread.
  ORVGlibMainQueue::shared().runOnMain([self, webView] {
    // The frame is read when the work runs, not when it was asked for, so a change made in between
    // is included.
    ORVRect frame = webView->frame();
    orv_gtk4_layout_put(self->layout_.get(), webView->widget(), orv::pixels(frame.x), orv::pixels(frame.y),
                        orv::sizePixels(frame.width), orv::sizePixels(frame.height));
    gtk_widget_set_visible(webView->widget(), TRUE);
  });
}

void ORVGtk4ContainerView::removeNativeSubview(const std::shared_ptr<ORVView>& subview) {
  auto webView = std::static_pointer_cast<ORVGtk4WebView>(subview);
  auto self = std::static_pointer_cast<ORVGtk4ContainerView>(shared_from_this());
  ORVGlibMainQueue::shared().runOnMain(
      [self, webView] { orv_gtk4_layout_remove(self->layout_.get(), webView->widget()); });
}

// Calls the layout directly, with no hop to the main queue; a child that stands elsewhere is left
// as it is.
void ORVGtk4ContainerView::place(GtkWidget* child, const ORVRect& frame) {
  orv_gtk4_layout_move(layout_.get(), child, orv::pixels(frame.x), orv::pixels(frame.y),
                       orv::sizePixels(frame.width), orv::sizePixels(frame.height));
}
