// The GTK host's entry points: making and wrapping containers, and reaching
// the widget behind a view of this backend.
#include "orvane/gtk/ORVGtk.h"

#include <gtk/gtk.h>

#include "platform/gtk/ORVGtkContainerView.h"
#include "platform/gtk/ORVGtkWebView.h"

std::shared_ptr<ORVView> ORVGtk::createContainerView() {
  if (!gdk_display_get_default()) return nullptr;
  return ORVGtkContainerView::wrap(GTK_LAYOUT(gtk_layout_new(nullptr, nullptr)));
}

std::shared_ptr<ORVView> ORVGtk::containerViewWithLayout(GtkWidget* layout) {
  if (!layout || !GTK_IS_LAYOUT(layout)) return nullptr;
  return ORVGtkContainerView::wrap(GTK_LAYOUT(layout));
}

GtkWidget* ORVGtk::widgetOf(const std::shared_ptr<ORVView>& view) {
  if (auto container = std::dynamic_pointer_cast<ORVGtkContainerView>(view)) return container->widget();
  if (auto webView = std::dynamic_pointer_cast<ORVGtkWebView>(view)) return webView->widget();
  return nullptr;
}
