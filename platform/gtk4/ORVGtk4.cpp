// The GTK 4 host's entry points: making containers and reaching the widget
// behind a view of this backend.
#include "orvane/gtk4/ORVGtk4.h"

#include <gtk/gtk.h>

#include "platform/gtk4/ORVGtk4ContainerView.h"
#include "platform/gtk4/ORVGtk4WebView.h"

std::shared_ptr<ORVView> ORVGtk4::createContainerView() {
  if (!gdk_display_get_default()) return nullptr;
  return ORVGtk4ContainerView::create();
}

GtkWidget* ORVGtk4::widgetOf(const std::shared_ptr<ORVView>& view) {
  if (auto container = std::dynamic_pointer_cast<ORVGtk4ContainerView>(view)) return container->widget();
  if (auto webView = std::dynamic_pointer_cast<ORVGtk4WebView>(view)) return webView->widget();
  return nullptr;
}
