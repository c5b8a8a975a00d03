// ORVQtContainerView: the QWidget container, its size and its children.
#include "platform/qt/ORVQtContainerView.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWebEngineView>
#include <algorithm>

#include "platform/ORVPixels.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"

namespace {

ORVRect boundsOf(const QSize& size) {
  return ORVRect{0, 0, static_cast<double>(std::max(size.width(), 0)),
                 static_cast<double>(std::max(size.height(), 0))};
}

}  // namespace

// Hears the widget's resize events for the container, as long as it lives.
// Qt takes new child geometries within a resize event: the observers hear of
// a change at once.
class ORVQtContainerView::ResizeWatch : public QObject {
 public:
  explicit ResizeWatch(std::weak_ptr<ORVQtContainerView> container) : container_(std::move(container)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      if (auto container = container_.lock())
        container->takeBounds(boundsOf(static_cast<QResizeEvent*>(event)->size()));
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
    : ORVContainerViewBase(boundsOf(widget->size())), widget_(widget), owned_(owned) {}

ORVQtContainerView::~ORVQtContainerView() {
  // The subviews go first, while the widget still holds their widgets.
  releaseSubviews();
  QPointer<QWidget> widget = widget_;
  QPointer<QObject> watch = watch_;
  const bool owned = owned_;
  ORVQtMainQueue::shared().runOnMain([widget, watch, owned] {
    delete watch.data();
    // Once the host gave the widget a parent, the parent owns it.
    if (owned && widget && !widget->parent()) delete widget.data();
  });
}

const char* ORVQtContainerView::typeName() const { return "ORVQtContainerView"; }

bool ORVQtContainerView::acceptsSubview(const ORVView& subview) const {
  return dynamic_cast<const ORVQtWebView*>(&subview) != nullptr;
}

void ORVQtContainerView::showSubview(const std::shared_ptr<ORVView>& subview) {
  auto webView = std::static_pointer_cast<ORVQtWebView>(subview);
  auto self = std::static_pointer_cast<ORVQtContainerView>(shared_from_this());
  ORVQtMainQueue::shared().runOnMain([self, webView] {
    QWidget* child = webView->widget();
    if (!child || !self->widget_) return;
    if (child->parentWidget() != self->widget_) child->setParent(self->widget_);
    self->place(child, webView->frame());
    child->show();
    // Drawn above the container's other children.
    child->raise();
  });
}

void ORVQtContainerView::removeNativeSubview(const std::shared_ptr<ORVView>& subview) {
  auto webView = std::static_pointer_cast<ORVQtWebView>(subview);
  auto self = std::static_pointer_cast<ORVQtContainerView>(shared_from_this());
  ORVQtMainQueue::shared().runOnMain([self, webView] {
    QWidget* child = webView->widget();
    if (child && child->parentWidget() && child->parentWidget() == self->widget_) {
      child->hide();
      child->setParent(nullptr);
    }
  });
}

void ORVQtContainerView::place(QWidget* child, const ORVRect& frame) {
  if (!child || !widget_ || child->parentWidget() != widget_) return;
  child->setGeometry(orv::pixels(frame.x), orv::pixels(frame.y), orv::sizePixels(frame.width),
                     orv::sizePixels(frame.height));
}
