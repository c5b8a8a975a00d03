// ORVLogConfig: the logger's configuration record and its defaults.
#include "orvane/ORVLogConfig.h"

#include "logging/ORVLogPlatform.h"
#include "orvane/ORVPlatform.h"

namespace {

constexpr ORVInteger kDefaultFileSizeInKB = 1024;
constexpr const char kDefaultFileName[] = "OrvaneGame.log";

// The documents folder joined with the default file name by one separator;
// the bare name when the platform knows no documents folder. The platform is
// the one handed to logging last, the current one.
std::string defaultFilePath() {
  std::optional<std::string> folder = ORVLogPlatform::handed().platform->documentsDirectory();
  if (!folder || folder->empty()) return kDefaultFileName;
  std::string path = *folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.back() != '/') path += '/';
  return path + kDefaultFileName;
}

}  // namespace

ORVLogConfig::ORVLogConfig() : ORVLogConfig(defaultFilePath()) {}

ORVLogConfig::ORVLogConfig(std::string filePath) : ORVLogConfig(std::move(filePath), kDefaultFileSizeInKB) {}

ORVLogConfig::ORVLogConfig(std::string filePath, ORVInteger fileSizeInKB)
    : ORVLogConfig(std::move(filePath), fileSizeInKB, ORVLogLevelInfo) {}

ORVLogConfig::ORVLogConfig(std::string filePath, ORVInteger fileSizeInKB, ORVUInteger level)
    : filePath_(std::make_shared<const std::string>(std::move(filePath))),
      fileSizeInKB_(fileSizeInKB),
      level_(level) {}

std::string ORVLogConfig::filePath() const { return *std::atomic_load(&filePath_); }

void ORVLogConfig::setFilePath(std::string filePath) {
  std::atomic_store(&filePath_, std::make_shared<const std::string>(std::move(filePath)));
}
