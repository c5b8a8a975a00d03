// The desktop platforms' shared facilities and their one keychain choice.
#include "platform/linux/ORVDesktopPlatform.h"

#include <sys/random.h>
#include <syslog.h>

#include <chrono>
#include <random>

#include "orvane/linux/ORVLinuxSettings.h"
#include "platform/linux/ORVPosixFileSystem.h"
#include "platform/securestore/ORVFileKeychain.h"

ORVDesktopPlatform::ORVDesktopPlatform(const std::string& userAgentPlatform) {
  httpClient_.setUserAgentPlatform(userAgentPlatform);
}
ORVDesktopPlatform::~ORVDesktopPlatform() = default;

double ORVDesktopPlatform::secondsSince1970() {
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

uint32_t ORVDesktopPlatform::random32() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value)) return value;
  // getrandom cannot fail for four bytes once the pool is ready; keep a source anyway.
  static auto* fallback = new FallbackRandom;
  orv::MutexLock lock(&fallback->mutex);
  return static_cast<uint32_t>(fallback->engine());
}

void ORVDesktopPlatform::systemLog(const std::string& message) {
  syslog(LOG_USER | LOG_NOTICE, "%s", message.c_str());
}

ORVFileSystem& ORVDesktopPlatform::fileSystem() { return ORVPosixFileSystem::shared(); }

ORVKeychain& ORVDesktopPlatform::keychain() {
  {
    orv::MutexLock lock(&keychainMutex_);
    if (keychain_) return *keychain_;
  }
  // Asking the OS keychain takes round trips: done without the lock, so two
  // first callers may both ask; the first to finish decides.
  std::unique_ptr<ORVKeychain> chosen;
  auto backend = ORVLinuxSettings::keychainBackend();
  if (backend == ORVLinuxSettings::KeychainBackend::SecretService ||
      (backend == ORVLinuxSettings::KeychainBackend::Auto && systemKeychainAnswers())) {
    chosen = makeSystemKeychain();
  } else {
    chosen = std::make_unique<ORVFileKeychain>(ORVLinuxSettings::keychainDirectory());
  }
  orv::MutexLock lock(&keychainMutex_);
  if (!keychain_) keychain_ = std::move(chosen);
  return *keychain_;
}

ORVHttpClient& ORVDesktopPlatform::httpClient() { return httpClient_; }
