// The process-wide current platform, and its hand-off to logging.
#include "orvane/ORVPlatform.h"

#include <utility>

#include "logging/ORVLogPlatform.h"
#include "platform/ORVBackendHooks.h"
#include "util/ORVMutex.h"

namespace {

// The platform current() answers; made on first use when none was set.
struct CurrentSlot {
  // Held through each install and its hand-off to logging, so logging is
  // handed the platforms in the order they were installed.
  orv::Mutex installMutex;
  orv::Mutex mutex;
  std::shared_ptr<ORVPlatform> platform ORV_GUARDED_BY(mutex);
};

CurrentSlot& currentSlot() {
  static auto* slot = new CurrentSlot;
  return *slot;
}

// Makes `platform` current and hands it to logging; answers the one it
// replaced, for the caller to let go with no lock held (its destructor may log).
std::shared_ptr<ORVPlatform> install(CurrentSlot& slot, std::shared_ptr<ORVPlatform> platform)
    ORV_REQUIRES(slot.installMutex) {
  std::shared_ptr<ORVPlatform> replaced;
  {
    orv::MutexLock lock(&slot.mutex);
    replaced = std::exchange(slot.platform, platform);
  }
  ORVLogPlatform::handOver(std::move(platform), &orv::nameCurrentThread);
  return replaced;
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
  {
    orv::MutexLock lock(&slot.mutex);
    if (slot.platform) return slot.platform;
  }
  // Made with no lock held, so that making it may log (a logger made now
  // asks for the current platform); when another caller installed one
  // meanwhile, that one stays and this one goes.
  std::shared_ptr<ORVPlatform> made = createDefault();
  orv::MutexLock installing(&slot.installMutex);
  {
    orv::MutexLock lock(&slot.mutex);
    if (slot.platform) {
      std::shared_ptr<ORVPlatform> installed = slot.platform;
      lock.unlock();
      installing.unlock();
      made.reset();
      return installed;
    }
  }
  install(slot, made);
  return made;
}

void ORVPlatform::setCurrent(std::shared_ptr<ORVPlatform> platform) {
  CurrentSlot& slot = currentSlot();
  // The default is made at once, so that logging always has a platform to
  // work with; made with no lock held, as current() makes it.
  if (!platform) platform = createDefault();
  std::shared_ptr<ORVPlatform> replaced;
  {
    orv::MutexLock installing(&slot.installMutex);
    replaced = install(slot, std::move(platform));
  }
}

// ORVPlatform::createDefault() comes from the backend linked in (its ORV...Defaults.cpp).
