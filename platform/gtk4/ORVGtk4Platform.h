// The GTK 4 backend of the platform seam: the GLib desktop platform (the
// system clock, the OS random source, the GApplication's identifier or the
// program's name, the XDG documents folder, syslog, POSIX files, libcurl,
// the Secret Service or the private file store, the GLib main queue) with
// WebKitGTK 6.0 web views in GTK 4 (platform/gtk4/). Its keychain items are
// those of the GTK 3 backend, so an install id survives a host's move.
#pragma once

#include <memory>

#include "platform/linux/ORVGlibDesktopPlatform.h"

class ORVGtk4Platform : public ORVGlibDesktopPlatform {
 public:
  ORVGtk4Platform();
  ~ORVGtk4Platform() override;

  // A WebKitGTK 6.0 web view; nullptr off the main thread or without a display.
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override;
};
