// The GTK 4 backend's platform: WebKitGTK 6.0 web views over the GLib desktop platform.
#include "platform/gtk4/ORVGtk4Platform.h"

#include "platform/gtk4/ORVGtk4WebView.h"

ORVGtk4Platform::ORVGtk4Platform() : ORVGlibDesktopPlatform("Linux; GTK 4") {}
ORVGtk4Platform::~ORVGtk4Platform() = default;

std::shared_ptr<ORVWebView> ORVGtk4Platform::createWebView(const ORVRect& frame) {
  return ORVGtk4WebView::create(frame);
}
