// ORVQtContainerView: the QWidget container, its bounds and their observers.
#include "platform/qt/ORVQtContainerView.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWebEngineView>
#include <algorithm>
#include <climits>
#include <cmath>

#include "logging/ORVLogFormat.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"

namespace {

int pixels(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(
      std::lround(std::clamp(value, static_cast<double>(INT_MIN / 2), static_cast<double>(INT_MAX / 2))));
}

ORVRect boundsOf(const QSize& size) {
  return ORVRect{0, 0, static_cast<double>(std::max(size.width(), 0)),
                 static_cast<double>(std::max(size.height(), 0))};
}

}  // namespace

// Hears the widget's resize events for the container, as long as it lives.
class ORVQtContainerView::ResizeWatch : public QObject {
 public:
  explicit ResizeWatch(std::weak_ptr<ORVQtContainerView> container) : container_(std::move(container)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      if (auto container = container_.lock()) container->resized(static_cast<QResizeEvent*>(event)->size());
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::weak_ptr<ORVQtContainerView> container_;
};

std::shared_ptr<ORVQtContainerView> ORVQtContainerView::wrap(QWidget* widget, bool owned) {
  if (!widget) return nullptr;
  std::shared_ptr<ORVQtContainerView> view(new ORVQtContainerView(widget, owned));
  auto* watch = new ResizeWatch(view);
  widget->installEventFilter(watch);
  view->watch_ = watch;
  return view;
}

ORVQtContainerView::ORVQtContainerView(QWidget* widget, bool owned)
    : widget_(widget), owned_(owned), bounds_(boundsOf(widget->size())) {}

ORVQtContainerView::~ORVQtContainerView() {
  {
    // The subviews go first, while the widget still holds their widgets.
    std::vector<std::shared_ptr<ORVView>> subviews;
    orv::MutexLock lock(&mutex_);
    subviews.swap(subviews_);
  }
  QPointer<QWidget> widget = widget_;
  QPointer<QObject> watch = watch_;
  const bool owned = owned_;
  ORVQtMainQueue::shared().runOnMain([widget, watch, owned] {
    delete watch.data();
    // Once the host gave the widget a parent, the parent owns it.
    if (owned && widget && !widget->parent()) delete widget.data();
  });
}

ORVRect ORVQtContainerView::bounds() const {
  orv::MutexLock lock(&mutex_);
  return bounds_;
}

bool ORVQtContainerView::addSubview(std::shared_ptr<ORVView> subview) {
  auto webView = std::dynamic_pointer_cast<ORVQtWebView>(subview);
  if (!webView) return false;
  {
    orv::MutexLock lock(&mutex_);
    subviews_.erase(std::remove(subviews_.begin(), subviews_.end(), subview), subviews_.end());
    subviews_.push_back(subview);
  }
  std::shared_ptr<ORVQtContainerView> self = shared_from_this();
  std::shared_ptr<ORVQtContainerView> previous = webView->superview();
  if (previous && previous != self) previous->forget(webView.get());
  webView->setSuperview(self);
  ORVQtMainQueue::shared().runOnMain([self, webView] {
    QWidget* child = webView->widget();
    if (!child || !self->widget_) return;
    if (child->parentWidget() != self->widget_) child->setParent(self->widget_);
    self->place(child, webView->frame());
    child->show();
    // Drawn above the container's other children.
    child->raise();
  });
  return true;
}

void ORVQtContainerView::addObserver(ORVKeyValueObserver& observer, const std::string& keyPath,
                                     void* context) {
  orv::MutexLock lock(&mutex_);
  observations_.add(observer, keyPath, context);
}

void ORVQtContainerView::removeObserver(ORVKeyValueObserver& observer, const std::string& keyPath) {
  orv::MutexLock lock(&mutex_);
  observations_.remove(observer, keyPath);
}

std::string ORVQtContainerView::description() const {
  return orv::format("<ORVQtContainerView: %p; bounds = %s>", static_cast<const void*>(this),
                     bounds().description().c_str());
}

void ORVQtContainerView::place(QWidget* child, const ORVRect& frame) {
  if (!child || !widget_ || child->parentWidget() != widget_) return;
  child->setGeometry(pixels(frame.x), pixels(frame.y), std::max(pixels(frame.width), 0),
                     std::max(pixels(frame.height), 0));
}

void ORVQtContainerView::forget(const ORVView* subview) {
  std::shared_ptr<ORVView> leaving;  // released after the lock
  orv::MutexLock lock(&mutex_);
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const std::shared_ptr<ORVView>& view) { return view.get() == subview; });
  if (it == subviews_.end()) return;
  leaving = std::move(*it);
  subviews_.erase(it);
}

void ORVQtContainerView::resized(const QSize& size) {
  const ORVRect newBounds = boundsOf(size);
  ORVRect oldBounds;
  std::vector<Observation> observers;
  {
    orv::MutexLock lock(&mutex_);
    oldBounds = bounds_;
    if (oldBounds == newBounds) return;
    bounds_ = newBounds;
    observers = observations_.of("bounds");
  }
  // Qt takes new child geometries within a resize event: the observers hear
  // of it at once, and the one that stops observing on the way is skipped.
  std::shared_ptr<ORVQtContainerView> self = shared_from_this();
  const ORVKeyValueChange change{oldBounds, newBounds};
  for (const auto& o : observers) {
    if (isObserving(o)) o.observer->observeValueForKeyPath("bounds", *this, change, o.context);
  }
}

bool ORVQtContainerView::isObserving(const Observation& observation) const {
  orv::MutexLock lock(&mutex_);
  return observations_.contains(observation);
}
