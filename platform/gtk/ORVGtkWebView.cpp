// ORVGtkWebView: the WebKitGTK 4.1 web view's place in GTK 3.
#include "platform/gtk/ORVGtkWebView.h"

#include "platform/ORVPixels.h"
#include "platform/gtk/ORVGtkContainerView.h"

// Builds the GTK 3 web view in a fixed order: native view first, with nullptr handed on if there
// is none, then the wrapper, its connections and a first size request. Later frames go to the
// container when there is one.
std::shared_ptr<ORVGtkWebView> ORVGtkWebView::create(const ORVRect& frame) {
  WebKitWebView* native = makeNativeView();
  if (!native) return nullptr;
  std::shared_ptr<ORVGtkWebView> view(new ORVGtkWebView(native, frame));
  view->connectNativeView();
  gtk_widget_set_size_request(view->widget(), orv::sizePixels(frame.width), orv::sizePixels(frame.height));
  return view;
}

std::shared_ptr<ORVGtkContainerView> ORVGtkWebView::superview() const {
  return std::dynamic_pointer_cast<ORVGtkContainerView>(container());
}

const char* ORVGtkWebView::typeName() const { return "ORVGtkWebView"; }

void ORVGtkWebView::placeNative(const ORVRect& frame) {
  if (auto container = superview()) {
    container->place(widget(), frame);
  } else {
    // Without a container only the size can be applied; x and y are left out.
    gtk_widget_set_size_request(widget(), orv::sizePixels(frame.width), orv::sizePixels(frame.height));
  }
}
