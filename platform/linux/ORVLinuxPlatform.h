// The Linux desktop backend of the platform seam: the GTK desktop platform
// (ORVGlibDesktopPlatform: the system clock, the OS random source, the
// GApplication's identifier or the program's name, the XDG documents folder,
// syslog, POSIX files, libcurl, the Secret Service or a private file store,
// the GLib main queue) with WebKitGTK web views in GTK 3 (platform/gtk/).
#pragma once

#include <memory>

#include "platform/linux/ORVGlibDesktopPlatform.h"

class ORVLinuxPlatform : public ORVGlibDesktopPlatform {
 public:
  ORVLinuxPlatform();
  ~ORVLinuxPlatform() override;

  // A WebKitGTK web view; nullptr off the main thread or without a display.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;
};
