// The Qt host's entry points: making and wrapping containers, and reaching
// the widget behind a view of this backend. The platform comes from
// ORVQtPlatform.cpp.
#include "orvane/qt/ORVQt.h"

#include <QApplication>
#include <QWebEngineView>

#include "platform/qt/ORVQtContainerView.h"
#include "platform/qt/ORVQtMainQueue.h"
#include "platform/qt/ORVQtWebView.h"

std::shared_ptr<ORVView> ORVQt::createContainerView() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !ORVQtMainQueue::shared().isMainThread())
    return nullptr;
  return ORVQtContainerView::wrap(new QWidget(), true);
}

std::shared_ptr<ORVView> ORVQt::containerViewWithWidget(QWidget* widget) {
  if (!widget) return nullptr;
  return ORVQtContainerView::wrap(widget, false);
}

QWidget* ORVQt::widgetOf(const std::shared_ptr<ORVView>& view) {
  if (auto container = std::dynamic_pointer_cast<ORVQtContainerView>(view)) return container->widget();
  if (auto webView = std::dynamic_pointer_cast<ORVQtWebView>(view)) return webView->widget();
  return nullptr;
}
