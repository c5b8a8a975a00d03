// ORVGtk4WebView: the WebKitGTK 6.0 web view's place in GTK 4.
#include "platform/gtk4/ORVGtk4WebView.h"

#include "platform/gtk4/ORVGtk4ContainerView.h"

// Wraps a native WebKitGTK view for GTK 4: creation gives nullptr if there is no native view, else
// wraps and connects it. Frames reach the widget only through a container, which reads the current
// frame when it shows the view.
std::shared_ptr<ORVGtk4WebView> ORVGtk4WebView::create(const ORVRect& frame) {
  WebKitWebView* native = makeNativeView();
  if (!native) return nullptr;
  std::shared_ptr<ORVGtk4WebView> view(new ORVGtk4WebView(native, frame));
  view->connectNativeView();
  return view;
}

std::shared_ptr<ORVGtk4ContainerView> ORVGtk4WebView::superview() const {
  return std::dynamic_pointer_cast<ORVGtk4ContainerView>(container());
}

const char* ORVGtk4WebView::typeName() const { return "ORVGtk4WebView"; }

void ORVGtk4WebView::placeNative(const ORVRect& frame) {
  if (auto container = superview()) container->place(widget(), frame);
}
