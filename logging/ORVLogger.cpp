// ORVLogger: the facade over the logging pieces. It keeps the configuration
// (whose level is the filter) and the per-class level table, stamps each line
// with a timestamp from a cache that formats once per second, has ORVLogLine
// write the entry, and hands it to the writer (ORVLogWriter), which writes it
// to the console on the calling thread and takes it to the file sink
// (ORVLogFileSink) on the write queue.
//
// The logger works on the platform that logging was handed last
// (ORVLogPlatform): it takes it when it is made and each time another platform
// is made current, and configWith() hands it to the file sink.
//
// A log call takes no lock of the logger's on its usual path: each thread
// keeps the configuration, the platform and the last timestamp it used, and
// looks them up again only when a generation number says they were replaced.
#include "orvane/ORVLogger.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "logging/ORVLogFileSink.h"
#include "logging/ORVLogLine.h"
#include "logging/ORVLogPlatform.h"
#include "logging/ORVLogWriter.h"
#include "logging/ORVTimestampCache.h"
#include "orvane/ORVPlatform.h"
#include "util/ORVMutex.h"

static_assert(ORVLogger::kMaxMessageBytes == ORVLogLine::kMaxMessageBytes);
static_assert(ORVLogger::kMaxPendingBytes == ORVLogWriter::kMaxPendingBytes);

namespace {

constexpr ORVUInteger kDefaultClassLevel = ORVLogLevelInfo;

// The line buffer a thread keeps between calls stays below this size, so that
// one huge message does not pin its memory for the rest of the thread.
constexpr size_t kKeptLineBytes = 64 << 10;

// Generations of every logger's configuration, platform and formatter come
// from this one counter, so a number a thread saw names one logger's state and no other.
std::atomic<uint64_t> nextGeneration{1};

uint64_t newGeneration() { return nextGeneration.fetch_add(1, std::memory_order_relaxed); }

// What one thread saw at its last log call.
struct SeenByThread {
  uint64_t stateGeneration = 0;  // of the two below
  std::shared_ptr<ORVLogConfig> config;
  std::shared_ptr<ORVPlatform> platform;
  // The text of the last timestamp, for the formatter of that generation and
  // that millisecond: within one millisecond the text cannot change.
  uint64_t timestampGeneration = 0;
  double timestampMillis = 0;
  std::string timestamp;
  std::string line;       // the line being built, kept for its capacity
  bool building = false;  // `line` is in use (a log call made while one is being built uses its own)
};

// This thread's record, or nullptr once the thread's exit has destroyed it
// (a line logged from a later destructor then looks everything up afresh).
thread_local bool seenGone = false;
struct SeenHolder {
  SeenByThread seen;
  ~SeenHolder() { seenGone = true; }
};
SeenByThread* seenByThread() {
  if (seenGone) return nullptr;
  thread_local SeenHolder holder;
  return &holder.seen;
}

}  // namespace

struct ORVLogger::Impl final : ORVLogPlatform::Follower {
  Impl() { ORVLogPlatform::follow(this); }
  // Before the members go: no hand-off reaches them from here on.
  ~Impl() { ORVLogPlatform::unfollow(this); }

  ORVLogPlatform::Pieces usePieces(ORVLogPlatform::Pieces pieces) override ORV_EXCLUDES(stateMutex) {
    orv::MutexLock lock(&stateMutex);
    std::swap(platform, pieces.platform);
    stateGeneration.store(newGeneration(), std::memory_order_release);
    return pieces;
  }

  // Makes this thread's references to the configuration and the platform
  // those of this logger, when they were replaced since it last looked.
  void refresh(SeenByThread& seen) const ORV_EXCLUDES(stateMutex) {
    if (seen.stateGeneration == stateGeneration.load(std::memory_order_acquire)) return;
    // What this thread held goes once the lock is let go: the last
    // reference to a platform may go here, and its destructor may log.
    std::shared_ptr<ORVLogConfig> oldConfig;
    std::shared_ptr<ORVPlatform> oldPlatform;
    orv::MutexLock lock(&stateMutex);
    oldConfig = std::exchange(seen.config, logConfig);
    oldPlatform = std::exchange(seen.platform, platform);
    seen.stateGeneration = stateGeneration.load(std::memory_order_relaxed);
  }

  // Whether a call at `level` is printed, by the configuration this thread should use.
  bool passes(SeenByThread& seen, ORVUInteger level) const ORV_EXCLUDES(stateMutex) {
    refresh(seen);
    const ORVLogConfig* config = seen.config.get();
    if (!config) return false;
    const ORVUInteger configured = config->level();
    return configured != 0 && configured <= level;
  }

  std::shared_ptr<ORVPlatform> currentPlatform() const ORV_EXCLUDES(stateMutex) {
    orv::MutexLock lock(&stateMutex);
    return platform;
  }

  // Appends the current time of the platform's clock as the formatter writes it.
  void appendNow(std::string& out, SeenByThread& seen) const ORV_EXCLUDES(timestampMutex, stateMutex) {
    refresh(seen);
    const double now = seen.platform->secondsSince1970();
    // The formatter shows the millisecond field of the floor of now × 1000:
    // a text this thread made for the same millisecond and formatter is the same.
    const double millis = std::floor(now * 1000.0);
    const uint64_t generation = timestampGeneration.load(std::memory_order_acquire);
    if (seen.timestampGeneration == generation && seen.timestampMillis == millis) {
      out += seen.timestamp;
      return;
    }
    const size_t start = out.size();
    {
      orv::MutexLock lock(&timestampMutex);
      if (!formatter) formatter = std::make_shared<ORVDateFormatter>(kTimestampPattern);
      if (!timestampCache || timestampCache->formatter() != formatter) {
        timestampCache = std::make_unique<ORVTimestampCache>(formatter);
      }
      timestampCache->appendTo(out, now);
      // Read under the lock: the text is that generation's formatter's.
      seen.timestampGeneration = timestampGeneration.load(std::memory_order_relaxed);
    }
    seen.timestampMillis = millis;
    seen.timestamp.assign(out, start, std::string::npos);
  }

  mutable orv::Mutex stateMutex;
  std::shared_ptr<ORVLogConfig> logConfig ORV_GUARDED_BY(stateMutex);
  // The platform handed last: its clock stamps the lines, and the sink gets it at each configWith().
  std::shared_ptr<ORVPlatform> platform ORV_GUARDED_BY(stateMutex);
  std::map<std::string, ORVUInteger> loggers ORV_GUARDED_BY(stateMutex);
  // Changes (under stateMutex) whenever logConfig or platform is replaced.
  std::atomic<uint64_t> stateGeneration{newGeneration()};

  // The formatter and the per-second cache of its texts.
  mutable orv::Mutex timestampMutex;
  mutable std::shared_ptr<ORVDateFormatter> formatter ORV_GUARDED_BY(timestampMutex);
  mutable std::unique_ptr<ORVTimestampCache> timestampCache ORV_GUARDED_BY(timestampMutex);
  // Changes (under timestampMutex) whenever the formatter is replaced.
  std::atomic<uint64_t> timestampGeneration{newGeneration()};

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

ORVLogger::ORVLogger() : impl_(std::make_unique<Impl>()) {
  // What goes wrong with the file is said on the console (and in the file, when it can be).
  impl_->sink.setNotice([this](const char* func, const std::string& text) {
    print("ORVLogger", ORVLogLevelError, func, __LINE__, text);
  });
}

// The writer's destructor lets the queued appends, which refer to it, run first.
ORVLogger::~ORVLogger() = default;

const char* ORVLogger::levelName(ORVUInteger level) { return ORVLogLine::levelName(level); }

ORVInteger ORVLogger::configWith(std::shared_ptr<ORVLogConfig> config) {
  if (!config) return -1;
  setLogConfig(config);  // governs the filter from here on, whatever follows

  const std::string path = config->filePath();
  std::shared_ptr<ORVPlatform> platform = impl_->currentPlatform();
  platform->systemLog("filePath:" + path);
  return impl_->sink.configure(std::move(platform), path, config->fileSizeInKB());
}

bool ORVLogger::wouldPrint(ORVUInteger level) const {
  SeenByThread* seen = seenByThread();
  std::optional<SeenByThread> afresh;
  return impl_->passes(seen ? *seen : afresh.emplace(), level);
}

void ORVLogger::print(const std::string& className, ORVUInteger level, const std::string& func,
                      ORVInteger line, const std::string& str) {
  // One look at this thread's record serves the filter and the line.
  SeenByThread* seenHere = seenByThread();
  std::optional<SeenByThread> afresh;
  SeenByThread& seen = seenHere && !seenHere->building ? *seenHere : afresh.emplace();
  if (!impl_->passes(seen, level)) return;
  seen.building = true;
  std::string& text = seen.line;
  text.clear();
  text.reserve(80 + className.size() + func.size() + str.size());
  ORVLogLine::appendHead(text, level);
  impl_->appendNow(text, seen);
  ORVLogLine::appendBody(text, className, func, line, str);
  // The console shows every entry followed by an empty line; the file does not.
  text += "\n\n";
  impl_->writer.handOff(text);
  if (text.capacity() > kKeptLineBytes) std::string().swap(text);
  seen.building = false;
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
  impl_->timestampGeneration.store(newGeneration(), std::memory_order_release);
}

std::string ORVLogger::nowString() const {
  std::string text;
  SeenByThread* seen = seenByThread();
  std::optional<SeenByThread> afresh;
  impl_->appendNow(text, seen ? *seen : afresh.emplace());
  return text;
}

std::shared_ptr<ORVLogConfig> ORVLogger::logConfig() const {
  orv::MutexLock lock(&impl_->stateMutex);
  return impl_->logConfig;
}

void ORVLogger::setLogConfig(std::shared_ptr<ORVLogConfig> config) {
  orv::MutexLock lock(&impl_->stateMutex);
  impl_->logConfig = std::move(config);
  impl_->stateGeneration.store(newGeneration(), std::memory_order_release);
}

std::shared_ptr<ORVFileHandle> ORVLogger::handle() const { return impl_->sink.handle(); }

void ORVLogger::setHandle(std::shared_ptr<ORVFileHandle> handle) { impl_->sink.setHandle(std::move(handle)); }

std::shared_ptr<ORVSerialQueue> ORVLogger::writeQueue() const { return impl_->writer.writeQueue(); }

void ORVLogger::setWriteQueue(std::shared_ptr<ORVSerialQueue> queue) {
  impl_->writer.setWriteQueue(std::move(queue));
}
