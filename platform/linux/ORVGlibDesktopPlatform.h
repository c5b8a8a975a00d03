// ORVGlibDesktopPlatform: the desktop platform of the GTK backends, whatever
// GTK they draw with: the GApplication's identifier or the program's name,
// the XDG documents folder, the Secret Service as the OS keychain, and the
// main queue on the GLib default main context. A GTK backend adds its web
// views and the platform text of its User-Agent.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/linux/ORVDesktopPlatform.h"

class ORVGlibDesktopPlatform : public ORVDesktopPlatform {
 public:
  // The id of the process's default GApplication, else the program's name
  // (g_get_prgname()), else none.
  std::optional<std::string> applicationIdentifier() override;
  // The XDG documents folder ("~" expanded), else none.
  std::optional<std::string> documentsDirectory() override;
  // The process's one queue on the GLib default main context.
  ORVMainQueue& mainQueue() override;

 protected:
  using ORVDesktopPlatform::ORVDesktopPlatform;

  // The Secret Service when one answers on the session bus.
  bool systemKeychainAnswers() override;
  std::unique_ptr<ORVKeychain> makeSystemKeychain() override;
};
