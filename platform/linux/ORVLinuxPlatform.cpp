#include "platform/linux/ORVLinuxPlatform.h"

#include <gio/gio.h>
#include <sys/random.h>
#include <syslog.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "orvane/ORVSettings.h"
#include "orvane/linux/ORVLinuxSettings.h"
#include "platform/gtk/ORVGlibMainQueue.h"
#include "platform/gtk/ORVGtkWebView.h"
#include "platform/linux/ORVPosixFileSystem.h"
#include "platform/securestore/ORVFileKeychain.h"
#include "platform/securestore/ORVSecretServiceKeychain.h"
#include "util/ORVMutex.h"

ORVLinuxPlatform::ORVLinuxPlatform() { httpClient_.setUserAgentPlatform("Linux; GTK 3"); }
ORVLinuxPlatform::~ORVLinuxPlatform() = default;

double ORVLinuxPlatform::secondsSince1970() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

namespace {

// The source random32() falls back on: one for the process, made on first
// need. A thread_local engine (5,000 bytes) would sit in the static TLS
// block that every thread of the host's process sets up when it starts.
struct FallbackRandom {
  orv::Mutex mutex;
  std::mt19937 engine ORV_GUARDED_BY(mutex){std::random_device{}()};
};

}  // namespace

uint32_t ORVLinuxPlatform::random32() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  // getrandom cannot fail for four bytes once the pool is ready; keep a source anyway.
  static auto* fallback = new FallbackRandom;
  orv::MutexLock lock(&fallback->mutex);
  return static_cast<uint32_t>(fallback->engine());
}

std::optional<std::string> ORVLinuxPlatform::applicationIdentifier() {
  GApplication* app = g_application_get_default();
  if (const char* id = app ? g_application_get_application_id(app) : nullptr) return std::string(id);
  // Without one, the program's name tells one host from another (GTK sets it
  // from argv[0]); only a process that never named itself has none.
  const char* program = g_get_prgname();
  if (!program || !*program) return std::nullopt;
  return std::string(program);
}

std::optional<std::string> ORVLinuxPlatform::documentsDirectory() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (!dir || !*dir) return std::nullopt;
  std::string path(dir);
  if (path == "~" || path.rfind("~/", 0) == 0) path = std::string(g_get_home_dir()) + path.substr(1);
  return path;
}

void ORVLinuxPlatform::systemLog(const std::string& message) {
  syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}

ORVFileSystem& ORVLinuxPlatform::fileSystem() { return ORVPosixFileSystem::shared(); }

ORVKeychain& ORVLinuxPlatform::keychain() {
  {
    orv::MutexLock lock(&keychainMutex_);
    if (keychain_) return *keychain_;
  }
  // Asking the session bus takes a round trip: done without the lock, so two
  // first callers may both ask; the first to finish decides.
  std::unique_ptr<ORVKeychain> chosen;
  auto backend = ORVLinuxSettings::keychainBackend();
  if (backend == ORVLinuxSettings::KeychainBackend::SecretService ||
      (backend == ORVLinuxSettings::KeychainBackend::Auto && ORVSecretServiceKeychain::isAvailable())) {
    chosen = std::make_unique<ORVSecretServiceKeychain>();
  } else {
    chosen = std::make_unique<ORVFileKeychain>(ORVLinuxSettings::keychainDirectory());
  }
  orv::MutexLock lock(&keychainMutex_);
  if (!keychain_) keychain_ = std::move(chosen);
  return *keychain_;
}

ORVHttpClient& ORVLinuxPlatform::httpClient() { return httpClient_; }

ORVMainQueue& ORVLinuxPlatform::mainQueue() { return ORVGlibMainQueue::shared(); }

std::shared_ptr<ORVWebView> ORVLinuxPlatform::createWebView(const ORVRect& frame) {
  return ORVGtkWebView::create(frame);
}
