// ORVLogger: the filter, the line format, console output and the file sink.
//
// The file sink: configWith() prepares the file (create, size check, rotation
// to "<name>_1.<ext>") and swaps the handle; every line that passes the filter
// while a handle is open is appended on the serial write queue, at the end of
// whatever file the logger holds when the append runs.
#include "orvane/ORVLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "logging/ORVLogFormat.h"
#include "orvane/ORVPlatform.h"

namespace {

constexpr ORVUInteger kDefaultClassLevel = ORVLogLevelInfo;

bool createEmptyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// `fileSizeInKB` KiB in bytes, saturating instead of overflowing.
int64_t limitInBytes(ORVInteger fileSizeInKB) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1024;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / 1024;
  int64_t kib = static_cast<int64_t>(fileSizeInKB);
  if (kib > kMax) return std::numeric_limits<int64_t>::max();
  if (kib < kMin) return std::numeric_limits<int64_t>::min();
  return kib * 1024;
}

// The rotated twin of a log file: "dir/app.debug.log" gives "dir/app.debug_1.log".
// A name without an extension gets "_1" alone ("dir/app" gives "dir/app_1").
std::string rotatedPath(const std::string& filePath) {
  size_t slash = filePath.rfind('/');
  std::string folder = slash == std::string::npos ? "" : filePath.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? filePath : filePath.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string base = name;
  std::string extension;
  if (dot != std::string::npos && dot > 0) {
    base = name.substr(0, dot);
    extension = name.substr(dot + 1);
  }
  std::string rotated = base + "_1";
  if (!extension.empty()) rotated += "." + extension;
  if (folder.empty()) return rotated;
  return folder.back() == '/' ? folder + rotated : folder + "/" + rotated;
}

}  // namespace

ORVLogger& ORVLogger::sharedLogger() {
  static ORVLogger* logger = [] {
    auto* created = new ORVLogger;
    // Lines queued before a normal exit still reach the file.
    std::atexit([] {
      auto queue = ORVLogger::sharedLogger().writeQueue();
      if (!queue->isCurrent()) queue->waitUntilIdle();
    });
    return created;
  }();
  return *logger;
}

ORVLogger::ORVLogger() : writeQueue_(std::make_shared<ORVSerialQueue>(kWriteQueueLabel)) {}

ORVLogger::~ORVLogger() {
  // Queued appends refer to this logger: let them run first.
  auto queue = writeQueue();
  if (!queue->isCurrent()) queue->waitUntilIdle();
}

const char* ORVLogger::levelName(ORVUInteger level) {
  switch (level) {
    case ORVLogLevelDebug: return "DEBUG";
    case ORVLogLevelInfo: return "INFO";
    case ORVLogLevelWarn: return "WARN";
    case ORVLogLevelError: return "ERROR";
    case ORVLogLevelFatal: return "FATAL";
    default: return "NONE";
  }
}

ORVInteger ORVLogger::configWith(std::shared_ptr<ORVLogConfig> config) {
  if (!config) return -1;
  setLogConfig(config);  // governs the filter from here on, whatever follows

  const std::string path = config->filePath();
  ORVPlatform::current()->systemLog("filePath:" + path);

  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && !createEmptyFile(path)) return -1;

  int64_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
  if (size > limitInBytes(config->fileSizeInKB())) {
    // rename() replaces a rotated file left by an earlier rotation.
    if (::rename(path.c_str(), rotatedPath(path).c_str()) != 0) return -1;
    if (!createEmptyFile(path)) return -1;
  }

  std::shared_ptr<ORVFileHandle> opened = ORVFileHandle::openForWriting(path);
  std::lock_guard<std::mutex> lock(handleMutex_);  // waits for an append that is writing
  if (handle_) {
    handle_->synchronize();
    handle_->close();
  }
  handle_ = std::move(opened);
  hasHandle_.store(handle_ != nullptr);
  return 0;
}

bool ORVLogger::wouldPrint(ORVUInteger level) const {
  std::shared_ptr<ORVLogConfig> config = logConfig();
  if (!config) return false;
  ORVUInteger configured = config->level();
  return configured != 0 && configured <= level;
}

void ORVLogger::print(const std::string& className, ORVUInteger level, const std::string& func,
                      ORVInteger line, const std::string& str) {
  if (!wouldPrint(level)) return;

  std::string text;
  text.reserve(64 + className.size() + func.size() + str.size());
  text += "ORVLogger(";
  text += levelName(level);
  text += ") ";
  text += nowString();
  text += ' ';
  text += orv::escapeControlCharacters(className);
  text += ": ";
  text += orv::escapeControlCharacters(func);
  text += " (Line ";
  text += std::to_string(line);
  text += ") (";
  text += orv::escapeControlCharacters(str);
  text += ")\n";

  // The console shows every entry followed by an empty line.
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  text.pop_back();

  if (hasHandle_.load()) {
    writeQueue()->async([this, line = std::move(text)] { append(line); });
  }
}

void ORVLogger::append(const std::string& line) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  if (!handle_) return;  // the line is dropped
  int64_t end = handle_->seekToEnd();
  if (end < 0) return;
  // A line that could not be written whole is taken back, so the file holds
  // only whole lines and the next append starts clean.
  if (!handle_->write(line)) handle_->truncateAt(end);
}

void ORVLogger::setLevel(const std::string& className, ORVUInteger level) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  loggers_[className] = level;
}

ORVUInteger ORVLogger::getLevel(const std::string& className) const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  auto found = loggers_.find(className);
  return found == loggers_.end() ? kDefaultClassLevel : found->second;
}

std::shared_ptr<ORVDateFormatter> ORVLogger::formatter() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (!formatter_) formatter_ = std::make_shared<ORVDateFormatter>(kTimestampPattern);
  return formatter_;
}

void ORVLogger::setFormatter(std::shared_ptr<ORVDateFormatter> formatter) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  formatter_ = std::move(formatter);
}

std::string ORVLogger::nowString() const {
  return formatter()->stringFromDate(ORVPlatform::current()->secondsSince1970());
}

std::shared_ptr<ORVLogConfig> ORVLogger::logConfig() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return logConfig_;
}

void ORVLogger::setLogConfig(std::shared_ptr<ORVLogConfig> config) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  logConfig_ = std::move(config);
}

std::shared_ptr<ORVFileHandle> ORVLogger::handle() const {
  std::lock_guard<std::mutex> lock(handleMutex_);
  return handle_;
}

void ORVLogger::setHandle(std::shared_ptr<ORVFileHandle> handle) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  handle_ = std::move(handle);
  hasHandle_.store(handle_ != nullptr);
}

std::shared_ptr<ORVSerialQueue> ORVLogger::writeQueue() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return writeQueue_;
}

void ORVLogger::setWriteQueue(std::shared_ptr<ORVSerialQueue> queue) {
  if (!queue) return;
  std::shared_ptr<ORVSerialQueue> old;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    old = std::exchange(writeQueue_, std::move(queue));
  }
  // Appends still queued on the old queue refer to this logger: let them run.
  if (!old->isCurrent()) old->waitUntilIdle();
}
