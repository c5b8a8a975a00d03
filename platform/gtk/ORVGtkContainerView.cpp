// ORVGtkContainerView: the GtkLayout container, its bounds and their observers.
#include "platform/gtk/ORVGtkContainerView.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "logging/ORVLogFormat.h"
#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk/ORVGtkWebView.h"

namespace {

using WeakContainer = std::weak_ptr<ORVGtkContainerView>;

void deleteBox(gpointer box, GClosure*) { delete static_cast<WeakContainer*>(box); }

int pixels(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(
      std::lround(std::clamp(value, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2))));
}

}  // namespace

std::shared_ptr<ORVGtkContainerView> ORVGtkContainerView::wrap(GtkLayout* layout) {
  if (!layout || !GTK_IS_LAYOUT(layout)) return nullptr;
  std::shared_ptr<ORVGtkContainerView> view(new ORVGtkContainerView(layout));
  view->sizeAllocateHandler_ =
      g_signal_connect_data(layout, "size-allocate", G_CALLBACK(&ORVGtkContainerView::onSizeAllocate),
                            new WeakContainer(view), &deleteBox, G_CONNECT_AFTER);
  return view;
}

ORVGtkContainerView::ORVGtkContainerView(GtkLayout* layout) : layout_(GTK_LAYOUT(g_object_ref_sink(layout))) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(GTK_WIDGET(layout), &allocation);
  bounds_ = ORVRect{0, 0, static_cast<double>(std::max(allocation.width, 0)),
                    static_cast<double>(std::max(allocation.height, 0))};
}

ORVGtkContainerView::~ORVGtkContainerView() {
  {
    // The subviews go first, while the layout still holds their widgets.
    std::vector<std::shared_ptr<ORVView>> subviews;
    orv::MutexLock lock(&mutex_);
    subviews.swap(subviews_);
  }
  GtkLayout* layout = layout_.release();
  gulong handler = sizeAllocateHandler_;
  ORVGlibMainQueue::shared().runOnMain([layout, handler] {
    // A layout the host destroyed first has lost its handlers already.
    if (handler && g_signal_handler_is_connected(layout, handler)) g_signal_handler_disconnect(layout, handler);
    g_object_unref(layout);
  });
}

ORVRect ORVGtkContainerView::bounds() const {
  orv::MutexLock lock(&mutex_);
  return bounds_;
}

bool ORVGtkContainerView::addSubview(std::shared_ptr<ORVView> subview) {
  auto webView = std::dynamic_pointer_cast<ORVGtkWebView>(subview);
  if (!webView) return false;
  {
    orv::MutexLock lock(&mutex_);
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), subview), subviews_.end());
    subviews_.push_back(subview);
  }
  std::shared_ptr<ORVGtkContainerView> self = shared_from_this();
  std::shared_ptr<ORVGtkContainerView> previous = webView->superview();
  if (previous && previous != self) previous->forget(webView.get());
  webView->setSuperview(self);
  ORVGlibMainQueue::shared().runOnMain([self, webView] {
    GtkWidget* child = webView->widget();
    GtkWidget* parent = gtk_widget_get_parent(child);
    // Taken out and put back, the child is drawn above the layout's other children.
    g_object_ref(child);
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), child);
    ORVRect frame = webView->frame();
    gtk_layout_put(self->layout_.get(), child, pixels(frame.x), pixels(frame.y));
    gtk_widget_set_size_request(child, std::max(pixels(frame.width), 0), std::max(pixels(frame.height), 0));
    gtk_widget_show(child);
    g_object_unref(child);
  });
  return true;
}

void ORVGtkContainerView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                                      void* context) {
  orv::MutexLock lock(&mutex_);
  observations_.add(observer, keyPath, context);
}

void ORVGtkContainerView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  orv::MutexLock lock(&mutex_);
  observations_.remove(observer, keyPath);
}

std::string ORVGtkContainerView::description() const {
  return orv::format("<ORVGtkContainerView: %p; layout = %p; bounds = %s>", static_cast<const void*>(this),
                     static_cast<const void*>(layout_.get()), bounds().description().c_str());
}

void ORVGtkContainerView::place(GtkWidget* child, const ORVRect& frame) {
  if (gtk_widget_get_parent(child) != widget()) return;
  gtk_layout_move(layout_.get(), child, pixels(frame.x), pixels(frame.y));
  gtk_widget_set_size_request(child, std::max(pixels(frame.width), 0), std::max(pixels(frame.height), 0));
}

void ORVGtkContainerView::forget(const ORVView* subview) {
  std::shared_ptr<ORVView> leaving;  // released after the lock
  orv::MutexLock lock(&mutex_);
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const std::shared_ptr<ORVView>& view) { return view.get() == subview; });
  if (it == subviews_.end()) return;
  leaving = std::move(*it);
  subviews_.erase(it);
}

void ORVGtkContainerView::onSizeAllocate(GtkWidget*, GdkRectangle* allocation, gpointer box) {
  std::shared_ptr<ORVGtkContainerView> self = static_cast<WeakContainer*>(box)->lock();
  if (self && allocation) self->sizeAllocated(*allocation);
}

void ORVGtkContainerView::sizeAllocated(const GdkRectangle& allocation) {
  ORVRect newBounds{0, 0, static_cast<double>(std::max(allocation.width, 0)),
                    static_cast<double>(std::max(allocation.height, 0))};
  ORVRect oldBounds;
  std::vector<Observation> observers;
  {
    orv::MutexLock lock(&mutex_);
    oldBounds = bounds_;
    if (oldBounds == newBounds) return;  // a new position in the window is no change of bounds
    bounds_ = newBounds;
    observers = observations_.of("bounds");
  }
  // GTK takes no new child sizes while it allocates: the observers hear of the
  // change from the main queue, just after this allocation.
  ORVGlibMainQueue::shared().async(
      [weak = weak_from_this(), observers, change = ORVKeyValueChange{oldBounds, newBounds}] {
        std::shared_ptr<ORVGtkContainerView> self = weak.lock();
        if (!self) return;
        for (const auto& o : observers) {
          if (self->isObserving(o)) o.observer->observeValueForKeyPath("bounds", *self, change, o.context);
        }
      });
}

bool ORVGtkContainerView::isObserving(const Observation& observation) const {
  orv::MutexLock lock(&mutex_);
  return observations_.contains(observation);
}
