#include "orvane/testing/ORVMemoryPlatform.h"

#include "platform/linux/ORVPosixFileSystem.h"

ORVMemoryPlatform::ORVMemoryPlatform() : now_(1700000000.0), randomState_(0x9E3779B97F4A7C15ull) {}
ORVMemoryPlatform::~ORVMemoryPlatform() = default;

double ORVMemoryPlatform::secondsSince1970() {
  std::lock_guard<std::mutex> lock(mutex_);
  return now_;
}

uint32_t ORVMemoryPlatform::random32() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nextRandom_) {
    uint32_t value = *nextRandom_;
    nextRandom_.reset();
    return value;
  }
  // splitmix64: reproducible across runs, uniform enough for ids.
  uint64_t z = (randomState_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

std::optional<std::string> ORVMemoryPlatform::applicationIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  return applicationId_;
}

std::optional<std::string> ORVMemoryPlatform::documentsDirectory() {
  std::lock_guard<std::mutex> lock(mutex_);
  return documents_;
}

void ORVMemoryPlatform::systemLog(const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  systemLog_.push_back(message);
}

void ORVMemoryPlatform::setSecondsSince1970(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ = seconds;
}

void ORVMemoryPlatform::advance(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  now_ += seconds;
}

void ORVMemoryPlatform::setNextRandom(uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  nextRandom_ = value;
}

void ORVMemoryPlatform::setApplicationIdentifier(std::optional<std::string> identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  applicationId_ = std::move(identifier);
}

void ORVMemoryPlatform::setDocumentsDirectory(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  documents_ = std::move(path);
}

std::vector<std::string> ORVMemoryPlatform::systemLogLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return systemLog_;
}

ORVFileSystem& ORVMemoryPlatform::fileSystem() { return ORVPosixFileSystem::shared(); }

ORVKeychain& ORVMemoryPlatform::keychain() { return keychain_; }

ORVMemoryKeychain& ORVMemoryPlatform::memoryKeychain() { return keychain_; }

ORVHttpClient& ORVMemoryPlatform::httpClient() { return httpClient_; }

ORVMemoryHttpClient& ORVMemoryPlatform::memoryHttpClient() { return httpClient_; }

ORVMainQueue& ORVMemoryPlatform::mainQueue() { return views_.mainQueue(); }

std::shared_ptr<ORVWebView> ORVMemoryPlatform::createWebView(const ORVRect& frame) {
  return views_.createWebView(frame);
}

ORVMemoryViews& ORVMemoryPlatform::memoryViews() { return views_; }
