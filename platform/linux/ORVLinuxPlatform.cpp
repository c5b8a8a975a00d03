// The Linux desktop backend's platform: WebKitGTK web views over the GTK desktop platform.
#include "platform/linux/ORVLinuxPlatform.h"

#include "platform/gtk/ORVGtkWebView.h"

ORVLinuxPlatform::ORVLinuxPlatform() : ORVGlibDesktopPlatform("Linux; GTK 3") {}
ORVLinuxPlatform::~ORVLinuxPlatform() = default;

std::shared_ptr<ORVWebView> ORVLinuxPlatform::createWebView(const ORVRect& frame) {
  return ORVGtkWebView::create(frame);
}
