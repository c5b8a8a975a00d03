// The GTK backends' identity, documents folder, Secret Service and GLib main queue.
#include "platform/linux/ORVGlibDesktopPlatform.h"

#include <gio/gio.h>

#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/securestore/ORVSecretServiceKeychain.h"

std::optional<std::string> ORVGlibDesktopPlatform::applicationIdentifier() {
  GApplication* app = g_application_get_default();
  if (const char* id = app ? g_application_get_application_id(app) : nullptr) return std::string(id);
  // Without one, the program's name tells one host from another (GTK sets it
  // from argv[0]); only a process that never named itself has none.
  const char* program = g_get_prgname();
  if (!program || !*program) return std::nullopt;
  return std::string(program);
}

std::optional<std::string> ORVGlibDesktopPlatform::documentsDirectory() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (!dir || !*dir) return std::nullopt;
  std::string path(dir);
  if (path == "~" || path.rfind("~/", 0) == 0) path = std::string(g_get_home_dir()) + path.substr(1);
  return path;
}

ORVMainQueue& ORVGlibDesktopPlatform::mainQueue() { return ORVGlibMainQueue::shared(); }

bool ORVGlibDesktopPlatform::systemKeychainAnswers() { return ORVSecretServiceKeychain::isAvailable(); }

std::unique_ptr<ORVKeychain> ORVGlibDesktopPlatform::makeSystemKeychain() {
  return std::make_unique<ORVSecretServiceKeychain>();
}
