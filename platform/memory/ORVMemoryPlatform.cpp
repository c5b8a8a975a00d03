/*
 * Serves the platform services from memory so that a test controls what they answer. The clock,
 * the random source, the identity strings and the log sit in one struct under a single mutex,
 * which the setters and getters take for the length of one call. The keychain, HTTP client, views
 * and main queue are member objects with state of their own, and the accessors hand out references
 * to them. The file system is the exception: it is the shared POSIX one, so what is written
 * through it reaches the real disk.
 */
#include "orvane/testing/ORVMemoryPlatform.h"

#include "platform/linux/ORVPosixFileSystem.h"
#include "util/ORVMutex.h"

struct ORVMemoryPlatform::Locked {
  orv::Mutex mutex;
  double now ORV_GUARDED_BY(mutex) = 1700000000.0;
  // Holds one scripted answer; setting another before it is drawn replaces it.
  std::optional<uint32_t> nextRandom ORV_GUARDED_BY(mutex);
  // A fixed starting state gives each new instance the same sequence of draws.
  uint64_t randomState ORV_GUARDED_BY(mutex) = 0x9E3779B97F4A7C15ull;
  std::optional<std::string> applicationId ORV_GUARDED_BY(mutex);
  std::optional<std::string> documents ORV_GUARDED_BY(mutex);
  std::vector<std::string> systemLog ORV_GUARDED_BY(mutex);
};

ORVMemoryPlatform::ORVMemoryPlatform() : locked_(std::make_unique<Locked>()) {}
ORVMemoryPlatform::~ORVMemoryPlatform() = default;

double ORVMemoryPlatform::secondsSince1970() {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->now;
}

uint32_t ORVMemoryPlatform::random32() {
  orv::MutexLock lock(&locked_->mutex);
  if (locked_->nextRandom) {
    uint32_t value = *locked_->nextRandom;
    // A scripted answer is used once and leaves randomState alone, so the generated sequence
    // resumes exactly where it stood.
    locked_->nextRandom.reset();
    return value;
  }
  // splitmix64: reproducible across runs, uniform enough for ids.
  uint64_t z = (locked_->randomState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // The upper half of the mixed 64 bits becomes the result.
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

std::optional<std::string> ORVMemoryPlatform::applicationIdentifier() {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->applicationId;
}

std::optional<std::string> ORVMemoryPlatform::documentsDirectory() {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->documents;
}

void ORVMemoryPlatform::systemLog(const std::string& message) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->systemLog.push_back(message);
}

void ORVMemoryPlatform::setSecondsSince1970(double seconds) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->now = seconds;
}

void ORVMemoryPlatform::advance(double seconds) {
  orv::MutexLock lock(&locked_->mutex);
  // A negative amount moves the clock back, as nothing here requires time to increase.
  locked_->now += seconds;
}

void ORVMemoryPlatform::setNextRandom(uint32_t value) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->nextRandom = value;
}

void ORVMemoryPlatform::setApplicationIdentifier(std::optional<std::string> identifier) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->applicationId = std::move(identifier);
}

void ORVMemoryPlatform::setDocumentsDirectory(std::optional<std::string> path) {
  orv::MutexLock lock(&locked_->mutex);
  locked_->documents = std::move(path);
}

std::vector<std::string> ORVMemoryPlatform::systemLogLines() const {
  orv::MutexLock lock(&locked_->mutex);
  return locked_->systemLog;
}

ORVFileSystem& ORVMemoryPlatform::fileSystem() { return ORVPosixFileSystem::shared(); }

// The same object as memoryKeychain(), seen through the general interface: what code under test
// stores here, a test can inspect there. The HTTP client pair works the same way.
ORVKeychain& ORVMemoryPlatform::keychain() { return keychain_; }

ORVMemoryKeychain& ORVMemoryPlatform::memoryKeychain() { return keychain_; }

ORVHttpClient& ORVMemoryPlatform::httpClient() { return httpClient_; }

ORVMemoryHttpClient& ORVMemoryPlatform::memoryHttpClient() { return httpClient_; }

ORVMainQueue& ORVMemoryPlatform::mainQueue() { return views_.mainQueue(); }

std::shared_ptr<ORVWebView> ORVMemoryPlatform::createWebView(const ORVRect& frame) {
  return views_.createWebView(frame);
}

ORVMemoryViews& ORVMemoryPlatform::memoryViews() { return views_; }
