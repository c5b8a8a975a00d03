// The process-wide current platform.
#include "orvane/ORVPlatform.h"

#include <mutex>

namespace {

std::mutex& currentMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

std::shared_ptr<ORVPlatform>& currentSlot() {
  static auto* slot = new std::shared_ptr<ORVPlatform>;
  return *slot;
}

}  // namespace

ORVFile::~ORVFile() = default;
ORVFileSystem::~ORVFileSystem() = default;
ORVPlatform::~ORVPlatform() = default;

std::shared_ptr<ORVPlatform> ORVPlatform::current() {
  std::lock_guard<std::mutex> lock(currentMutex());
  auto& slot = currentSlot();
  if (!slot) slot = createDefault();
  return slot;
}

void ORVPlatform::setCurrent(std::shared_ptr<ORVPlatform> platform) {
  std::lock_guard<std::mutex> lock(currentMutex());
  currentSlot() = std::move(platform);
}

// ORVPlatform::createDefault() comes from the backend linked in (its ORV...Defaults.cpp).
