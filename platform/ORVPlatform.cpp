// The process-wide current platform.
#include "orvane/ORVPlatform.h"

#include "util/ORVMutex.h"

namespace {

// The platform current() answers; made on first use when none was set.
struct CurrentSlot {
  orv::Mutex mutex;
  std::shared_ptr<ORVPlatform> platform ORV_GUARDED_BY(mutex);
};

CurrentSlot& currentSlot() {
  static auto* slot = new CurrentSlot;
  return *slot;
}

}  // namespace

ORVFile::~ORVFile() = default;
ORVFileSystem::~ORVFileSystem() = default;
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
}

// ORVPlatform::createDefault() comes from the backend linked in (its ORV...Defaults.cpp).
