// ORVGtkContainerView: the GtkLayout container, its size and its children.
#include "platform/gtk/ORVGtkContainerView.h"

#include "logging/ORVLogFormat.h"
#include "platform/ORVPixels.h"
#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk/ORVGtkWebView.h"

namespace {

using WeakContainer = std::weak_ptr<ORVGtkContainerView>;

void deleteWeakContainer(gpointer weakContainer, GClosure*) {
  delete static_cast<WeakContainer*>(weakContainer);
}

ORVRect boundsOf(int width, int height) {
  return ORVRect{0, 0, static_cast<double>(std::max(width, 0)), static_cast<double>(std::max(height, 0))};
}

}  // namespace

std::shared_ptr<ORVGtkContainerView> ORVGtkContainerView::wrap(GtkLayout* layout) {
  if (!layout || !GTK_IS_LAYOUT(layout)) return nullptr;
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(layout), &allocation);
  std::shared_ptr<ORVGtkContainerView> view(
      new ORVGtkContainerView(layout, boundsOf(allocation.width, allocation.height)));
  view->sizeAllocateHandler_ =
      g_signal_connect_data(layout, "size-allocate", G_CALLBACK(&ORVGtkContainerView::onSizeAllocate),
                            new WeakContainer(view), &deleteWeakContainer, G_CONNECT_AFTER);
  return view;
}

ORVGtkContainerView::ORVGtkContainerView(GtkLayout* layout, const ORVRect& bounds)
    : ORVContainerViewBase(bounds), layout_(GTK_LAYOUT(g_object_ref_sink(layout))) {}

ORVGtkContainerView::~ORVGtkContainerView() {
  // The subviews go first, while the layout still holds their widgets.
  releaseSubviews();
  GtkLayout* layout = layout_.release();
  gulong handler = sizeAllocateHandler_;
  ORVGlibMainQueue::shared().runOnMain([layout, handler] {
    // A layout the host destroyed first has lost its handlers already.
    if (handler && g_signal_handler_is_connected(layout, handler))
      g_signal_handler_disconnect(layout, handler);
    g_object_unref(layout);
  });
}

const char* ORVGtkContainerView::typeName() const { return "ORVGtkContainerView"; }

std::string ORVGtkContainerView::nativeDescription() const {
  return orv::format("layout = %p", static_cast<const void*>(layout_.get()));
}

bool ORVGtkContainerView::acceptsSubview(const ORVView& subview) const {
  return dynamic_cast<const ORVGtkWebView*>(&subview) != nullptr;
}

void ORVGtkContainerView::showSubview(const std::shared_ptr<ORVView>& subview) {
  auto webView = std::static_pointer_cast<ORVGtkWebView>(subview);
  auto self = std::static_pointer_cast<ORVGtkContainerView>(shared_from_this());
  ORVGlibMainQueue::shared().runOnMain([self, webView] {
    GtkWidget* child = webView->widget();
    GtkWidget* parent = gtk_widget_get_parent(child);
    // Taken out and put back, the child is drawn above the layout's other children.
    g_object_ref(child);
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), child);
    ORVRect frame = webView->frame();
    gtk_layout_put(self->layout_.get(), child, orv::pixels(frame.x), orv::pixels(frame.y));
    gtk_widget_set_size_request(child, orv::sizePixels(frame.width), orv::sizePixels(frame.height));
    gtk_widget_show(child);
    g_object_unref(child);
  });
}

void ORVGtkContainerView::removeNativeSubview(const std::shared_ptr<ORVView>& subview) {
  auto webView = std::static_pointer_cast<ORVGtkWebView>(subview);
  auto self = std::static_pointer_cast<ORVGtkContainerView>(shared_from_this());
  ORVGlibMainQueue::shared().runOnMain([self, webView] {
    GtkWidget* child = webView->widget();
    if (gtk_widget_get_parent(child) == self->widget())
      gtk_container_remove(GTK_CONTAINER(self->widget()), child);
  });
}

void ORVGtkContainerView::place(GtkWidget* child, const ORVRect& frame) {
  if (gtk_widget_get_parent(child) != widget()) return;
  gtk_layout_move(layout_.get(), child, orv::pixels(frame.x), orv::pixels(frame.y));
  gtk_widget_set_size_request(child, orv::sizePixels(frame.width), orv::sizePixels(frame.height));
}

void ORVGtkContainerView::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer weakContainer) {
  std::shared_ptr<ORVGtkContainerView> self = static_cast<WeakContainer*>(weakContainer)->lock();
  if (!self || !allocation) return;
  // A new position in the window is no change of bounds. GTK takes no new
  // child sizes while it allocates: the observers hear of a change from the
  // main queue, just after this allocation.
  self->takeBounds(boundsOf(allocation->width, allocation->height), &ORVGlibMainQueue::shared());
}
