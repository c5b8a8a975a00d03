// ORVLogger: the facade over the logging pieces. It keeps the configuration
// (whose level is the filter) and the per-class level table, stamps each line
// with a timestamp from a cache that formats once per second, has ORVLogLine
// write the entry, and hands it to the writer (ORVLogWriter), which takes it
// to the console and to the file sink (ORVLogFileSink) on the write queue.
#include "orvane/ORVLogger.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "logging/ORVLogFileSink.h"
#include "logging/ORVLogLine.h"
#include "logging/ORVLogWriter.h"
#include "logging/ORVTimestampCache.h"
#include "orvane/ORVPlatform.h"
#include "util/ORVMutex.h"

static_assert(ORVLogger::kMaxMessageBytes == ORVLogLine::kMaxMessageBytes);
static_assert(ORVLogger::kMaxPendingBytes == ORVLogWriter::kMaxPendingBytes);

namespace {

constexpr ORVUInteger kDefaultClassLevel = ORVLogLevelInfo;

}  // namespace

struct ORVLogger::Impl {
  // Appends the current time as the formatter writes it.
  void appendNow(std::string& out) const {
    const double now = ORVPlatform::current()->secondsSince1970();
    orv::MutexLock lock(&timestampMutex);
    if (!formatter) formatter = std::make_shared<ORVDateFormatter>(kTimestampPattern);
    if (!timestampCache || timestampCache->formatter() != formatter) {
      timestampCache = std::make_unique<ORVTimestampCache>(formatter);
    }
    timestampCache->appendTo(out, now);
  }

  mutable orv::Mutex stateMutex;
  std::shared_ptr<ORVLogConfig> logConfig ORV_GUARDED_BY(stateMutex);
  std::map<std::string, ORVUInteger> loggers ORV_GUARDED_BY(stateMutex);

  // The formatter and the per-second cache of its texts.
  mutable orv::Mutex timestampMutex;
  mutable std::shared_ptr<ORVDateFormatter> formatter ORV_GUARDED_BY(timestampMutex);
  mutable std::unique_ptr<ORVTimestampCache> timestampCache ORV_GUARDED_BY(timestampMutex);

  // The writer refers to the sink, so it goes first.
  ORVLogFileSink sink;
  ORVLogWriter writer{sink, kWriteQueueLabel};
};

ORVLogger& ORVLogger::sharedLogger() {
  static ORVLogger* logger = [] {
    auto* created = new ORVLogger;
    // Lines queued before a normal exit still reach the file.
    std::atexit([] {
      auto queue = ORVLogger::sharedLogger().writeQueue();
      if (!queue->isCurrent()) queue->waitUntilIdle();
      std::fflush(stdout);
    });
    return created;
  }();
  return *logger;
}

ORVLogger::ORVLogger() : impl_(std::make_unique<Impl>()) {}

// The writer's destructor lets the queued appends, which refer to it, run first.
ORVLogger::~ORVLogger() = default;

const char* ORVLogger::levelName(ORVUInteger level) { return ORVLogLine::levelName(level); }

ORVInteger ORVLogger::configWith(std::shared_ptr<ORVLogConfig> config) {
  if (!config) return -1;
  setLogConfig(config);  // governs the filter from here on, whatever follows

  const std::string path = config->filePath();
  ORVPlatform::current()->systemLog("filePath:" + path);
  return impl_->sink.configure(path, config->fileSizeInKB());
}

bool ORVLogger::wouldPrint(ORVUInteger level) const {
  orv::MutexLock lock(&impl_->stateMutex);
  if (!impl_->logConfig) return false;
  ORVUInteger configured = impl_->logConfig->level();
  return configured != 0 && configured <= level;
}

void ORVLogger::print(const std::string& className, ORVUInteger level, const std::string& func,
                      ORVInteger line, const std::string& str) {
  if (!wouldPrint(level)) return;

  std::string text;
  text.reserve(80 + className.size() + func.size() + str.size());
  ORVLogLine::appendHead(text, level);
  impl_->appendNow(text);
  ORVLogLine::appendBody(text, className, func, line, str);
  // The console shows every entry followed by an empty line; the file does not.
  text += "\n\n";
  impl_->writer.handOff(text);
}

void ORVLogger::setLevel(const std::string& className, ORVUInteger level) {
  orv::MutexLock lock(&impl_->stateMutex);
  impl_->loggers[className] = level;
}

ORVUInteger ORVLogger::getLevel(const std::string& className) const {
  orv::MutexLock lock(&impl_->stateMutex);
  auto found = impl_->loggers.find(className);
  return found == impl_->loggers.end() ? kDefaultClassLevel : found->second;
}

std::shared_ptr<ORVDateFormatter> ORVLogger::formatter() const {
  orv::MutexLock lock(&impl_->timestampMutex);
  if (!impl_->formatter) impl_->formatter = std::make_shared<ORVDateFormatter>(kTimestampPattern);
  return impl_->formatter;
}

void ORVLogger::setFormatter(std::shared_ptr<ORVDateFormatter> formatter) {
  orv::MutexLock lock(&impl_->timestampMutex);
  impl_->formatter = std::move(formatter);
}

std::string ORVLogger::nowString() const {
  std::string text;
  impl_->appendNow(text);
  return text;
}

std::shared_ptr<ORVLogConfig> ORVLogger::logConfig() const {
  orv::MutexLock lock(&impl_->stateMutex);
  return impl_->logConfig;
}

void ORVLogger::setLogConfig(std::shared_ptr<ORVLogConfig> config) {
  orv::MutexLock lock(&impl_->stateMutex);
  impl_->logConfig = std::move(config);
}

std::shared_ptr<ORVFileHandle> ORVLogger::handle() const { return impl_->sink.handle(); }

void ORVLogger::setHandle(std::shared_ptr<ORVFileHandle> handle) { impl_->sink.setHandle(std::move(handle)); }

std::shared_ptr<ORVSerialQueue> ORVLogger::writeQueue() const { return impl_->writer.writeQueue(); }

void ORVLogger::setWriteQueue(std::shared_ptr<ORVSerialQueue> queue) { impl_->writer.setWriteQueue(std::move(queue)); }
