// The process-wide current platform.
#include "orvane/ORVPlatform.h"

#include <atomic>

#include "platform/ORVCurrentPlatform.h"
#include "util/ORVMutex.h"

namespace {

// The platform current() answers; made on first use when none was set.
struct CurrentSlot {
  orv::Mutex mutex;
  std::shared_ptr<ORVPlatform> platform ORV_GUARDED_BY(mutex);
  std::atomic<uint64_t> generation{0};  // bumped after each setCurrent()
};

CurrentSlot& currentSlot() {
  static auto* slot = new CurrentSlot;
  return *slot;
}

}  // namespace

ORVFile::~ORVFile() = default;
ORVFileSystem::~ORVFileSystem() = default;

std::unique_ptr<ORVFile> ORVFileSystem::openPrivateFile(const std::string& path, Access access,
                                                        std::string& refusal) {
  std::unique_ptr<ORVFile> file = open(path, access);
  if (!file) {
    refusal = "it cannot be opened";
    return nullptr;
  }
  if (file->regularFileSize() < 0) {
    refusal = "it is not a regular file";
    return nullptr;
  }
  return file;
}
ORVPlatform::~ORVPlatform() = default;

std::shared_ptr<ORVPlatform> ORVPlatform::current() {
  CurrentSlot& slot = currentSlot();
  orv::MutexLock lock(&slot.mutex);
  if (!slot.platform) slot.platform = createDefault();
  return slot.platform;
}

void ORVPlatform::setCurrent(std::shared_ptr<ORVPlatform> platform) {
  CurrentSlot& slot = currentSlot();
  orv::MutexLock lock(&slot.mutex);
  slot.platform = std::move(platform);
  slot.generation.fetch_add(1, std::memory_order_release);
}

uint64_t orv::currentPlatformGeneration() {
  return currentSlot().generation.load(std::memory_order_acquire);
}

// ORVPlatform::createDefault() comes from the backend linked in (its ORV...Defaults.cpp).
