// ORVLogger: the filter, the line format, console output and the file sink.
//
// The file sink: configWith() prepares the file (create, size check, rotation
// to "<name>_1.<ext>") and swaps the handle; every line that passes the filter
// while a handle is open is appended on the serial write queue, at the end of
// whatever file the logger holds when the append runs.
//
// The calling thread only builds the line (the timestamp comes from a cache
// that formats once per second) and adds it to the pending lines, for the
// console and for the file. One task on the write queue takes every line
// pending when it runs, writes them to stdout, appends them to the file with
// one seek and one write, and flushes the console; while lines keep coming it
// first waits a moment, so that a burst shares one write and the logging
// threads seldom have to wake the write queue. The calling thread never waits
// for stdout, whatever is on the other end.
#include "orvane/ORVLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <thread>
#include <utility>

#include "logging/ORVLogFormat.h"
#include "logging/ORVTimestampCache.h"
#include "orvane/ORVPlatform.h"

namespace {

constexpr ORVUInteger kDefaultClassLevel = ORVLogLevelInfo;

// The pending-line buffers that service() keeps for reuse stay below this size,
// so that one burst does not pin its memory for the rest of the process.
constexpr size_t kKeptBufferBytes = 1 << 20;

// How long console lines may wait in stdout's buffer while logging goes on (ns).
constexpr int64_t kConsoleFlushInterval = 50'000'000;

// While lines keep coming (a service ended less than kBusyWindow ago), a
// service waits kGatherTime before taking them: a burst then shares one
// write, and the threads that log seldom have to wake this one (ns).
constexpr int64_t kBusyWindow = 5'000'000;
constexpr int64_t kGatherTime = 1'000'000;

int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A new log file is the user's own: it holds page messages and user ids.
bool createEmptyFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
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

// True when `head` begins as an entry of ours does, up to the end of its
// timestamp: "ORVLogger(LEVEL) dddd-dd-dd dd:dd:dd:ddd ".
bool isOurEntryStart(std::string_view head) {
  constexpr std::string_view kPrefix = "ORVLogger(";
  if (head.substr(0, kPrefix.size()) != kPrefix) return false;
  head.remove_prefix(kPrefix.size());
  bool named = false;
  for (ORVUInteger level : {ORVLogLevelDebug, ORVLogLevelInfo, ORVLogLevelWarn, ORVLogLevelError, ORVLogLevelFatal}) {
    std::string name = std::string(ORVLogger::levelName(level)) + ") ";
    if (head.substr(0, name.size()) == name) {
      head.remove_prefix(name.size());
      named = true;
      break;
    }
  }
  constexpr std::string_view kStamp = "dddd-dd-dd dd:dd:dd:ddd ";
  if (!named || head.size() < kStamp.size()) return false;
  for (size_t i = 0; i < kStamp.size(); ++i) {
    const bool digit = head[i] >= '0' && head[i] <= '9';
    if (kStamp[i] == 'd' ? !digit : head[i] != kStamp[i]) return false;
  }
  return true;
}

// A process killed inside a long write() can leave the start of an entry
// without its end (the kernel stops copying at a page when the kill lands).
// Cuts such a torn last entry back to the last line break, so the file holds
// only whole lines and the next entry starts on a line of its own. A tail that
// does not begin as one of our entries does, through its timestamp, is kept
// (the file may be someone else's, reached through a link): true then, and the
// next append first ends that line.
bool dropTornLastEntry(const std::string& path) {
  bool endsInForeignLine = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    off_t end = info.st_size;
    char last = 0;
    if (::pread(fd, &last, 1, end - 1) == 1 && last != '\n') {
      // Find the last line break, reading backwards in blocks.
      char block[4096];
      off_t at = end;
      off_t cut = 0;
      while (at > 0) {
        off_t from = at > static_cast<off_t>(sizeof block) ? at - static_cast<off_t>(sizeof block) : 0;
        ssize_t got = ::pread(fd, block, static_cast<size_t>(at - from), from);
        if (got != at - from) {
          cut = -1;
          break;
        }
        const void* found = nullptr;
        for (ssize_t i = got - 1; i >= 0; --i) {
          if (block[i] == '\n') {
            found = block + i;
            break;
          }
        }
        if (found) {
          cut = from + (static_cast<const char*>(found) - block) + 1;
          break;
        }
        at = from;
      }
      char head[64] = {};
      ssize_t headSize = cut >= 0 ? ::pread(fd, head, sizeof head, cut) : -1;
      if (headSize > 0 && isOurEntryStart(std::string_view(head, static_cast<size_t>(headSize)))) {
        if (::ftruncate(fd, cut) != 0) {
          // The torn entry stays; the next one still starts after it.
        }
      } else if (cut >= 0) {
        endsInForeignLine = true;  // someone else's text is kept as it is
      }
    }
  }
  ::close(fd);
  return endsInForeignLine;
}

}  // namespace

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

  const bool endsInForeignLine = dropTornLastEntry(path);
  std::shared_ptr<ORVFileHandle> opened = ORVFileHandle::openForWriting(path);
  std::lock_guard<std::mutex> lock(handleMutex_);  // waits for an append that is writing
  if (handle_) {
    handle_->synchronize();
    handle_->close();
  }
  handle_ = std::move(opened);
  handlePath_ = path;
  handleLimit_ = limitInBytes(config->fileSizeInKB());
  lineOpen_ = endsInForeignLine;
  hasHandle_.store(handle_ != nullptr);
  return 0;
}

bool ORVLogger::wouldPrint(ORVUInteger level) const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  if (!logConfig_) return false;
  ORVUInteger configured = logConfig_->level();
  return configured != 0 && configured <= level;
}

void ORVLogger::print(const std::string& className, ORVUInteger level, const std::string& func,
                      ORVInteger line, const std::string& str) {
  if (!wouldPrint(level)) return;

  std::string text;
  text.reserve(80 + className.size() + func.size() + str.size());
  text += "ORVLogger(";
  text += levelName(level);
  text += ") ";
  appendNow(text);
  text += ' ';
  orv::appendEscapedControlCharacters(text, className);
  text += ": ";
  orv::appendEscapedControlCharacters(text, func);
  text += " (Line ";
  char number[24];
  text.append(number, std::to_chars(number, number + sizeof number, line).ptr);
  text += ") (";
  if (str.size() <= kMaxMessageBytes) {
    orv::appendEscapedControlCharacters(text, str);
  } else {
    // Cut at a character boundary, never inside a UTF-8 sequence.
    size_t kept = kMaxMessageBytes;
    while (kept > 0 && (static_cast<unsigned char>(str[kept]) & 0xc0) == 0x80) --kept;
    orv::appendEscapedControlCharacters(text, std::string_view(str.data(), kept));
    text += " [... ";
    text.append(number, std::to_chars(number, number + sizeof number, str.size() - kept).ptr);
    text += " more bytes]";
  }
  // The console shows every entry followed by an empty line; the file does not.
  text += ")\n\n";
  handOff(text);
}

void ORVLogger::appendNow(std::string& out) const {
  const double now = ORVPlatform::current()->secondsSince1970();
  std::lock_guard<std::mutex> lock(timestampMutex_);
  if (!formatter_) formatter_ = std::make_shared<ORVDateFormatter>(kTimestampPattern);
  if (!timestampCache_ || timestampCache_->formatter() != formatter_) {
    timestampCache_ = std::make_unique<ORVTimestampCache>(formatter_);
  }
  timestampCache_->appendTo(out, now);
}

void ORVLogger::handOff(std::string_view consoleText) {
  const bool toFile = hasHandle_.load();
  std::shared_ptr<ORVSerialQueue> queue = writeQueue();
  bool queueService = false;
  {
    std::unique_lock<std::mutex> lock(pendingMutex_);
    // A service() is queued whenever lines are pending, so the wait ends
    // (the write queue itself never waits: it is the one that takes them).
    if (!queue->isCurrent()) {
      pendingTaken_.wait(lock, [this] { return pendingConsole_.size() < kMaxPendingBytes; });
    }
    pendingConsole_.append(consoleText);
    if (toFile) {
      pending_.append(consoleText.substr(0, consoleText.size() - 1));  // the file has no empty line
      pendingEnds_.push_back(pending_.size());
    }
    queueService = !serviceQueued_.load(std::memory_order_relaxed);
    if (queueService) serviceQueued_.store(true, std::memory_order_relaxed);
  }
  // A service() already queued has not yet taken the pending lines: it takes this one too.
  if (queueService) queue->async([this] { service(); });
}

void ORVLogger::service() {
  std::lock_guard<std::mutex> serving(serviceMutex_);
  if (lastServiceEnd_ != 0 && steadyNanoseconds() - lastServiceEnd_ < kBusyWindow) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kGatherTime));
  }
  {
    std::lock_guard<std::mutex> lock(pendingMutex_);
    serviceQueued_.store(false, std::memory_order_relaxed);  // lines handed off from now on queue the next one
    takenLines_.swap(pending_);  // pending_ goes on in the buffers emptied last time
    takenEnds_.swap(pendingEnds_);
    takenConsole_.swap(pendingConsole_);
  }
  pendingTaken_.notify_all();
  if (!takenConsole_.empty()) std::fwrite(takenConsole_.data(), 1, takenConsole_.size(), stdout);
  if (!takenEnds_.empty()) appendLines(takenLines_, takenEnds_);
  takenLines_.clear();
  takenEnds_.clear();
  takenConsole_.clear();
  if (takenLines_.capacity() > kKeptBufferBytes) {
    std::string().swap(takenLines_);
    std::vector<size_t>().swap(takenEnds_);
  }
  if (takenConsole_.capacity() > kKeptBufferBytes) std::string().swap(takenConsole_);

  // The console is flushed when no further service() is on its way, and at
  // least every kConsoleFlushInterval while lines keep coming.
  const int64_t now = steadyNanoseconds();
  if (!serviceQueued_.load(std::memory_order_relaxed) || now - lastConsoleFlush_ >= kConsoleFlushInterval) {
    std::fflush(stdout);
    lastConsoleFlush_ = steadyNanoseconds();
  }
  lastServiceEnd_ = steadyNanoseconds();
}

void ORVLogger::appendLines(const std::string& lines, const std::vector<size_t>& ends) {
  std::lock_guard<std::mutex> lock(handleMutex_);
  if (!handle_) return;  // the lines are dropped
  if (lineOpen_ && handle_->seekToEnd() >= 0 && handle_->write("\n")) lineOpen_ = false;
  size_t first = 0;  // the first line not yet written
  size_t from = 0;   // where it starts
  bool mayRotate = !handlePath_.empty();
  while (first < ends.size() && handle_) {
    const int64_t size = handle_->seekToEnd();
    // The lines that keep the file within its limit; one at least in an empty file.
    auto fits = [&](size_t line) {
      return !mayRotate || size < 0 || size + static_cast<int64_t>(ends[line] - from) <= handleLimit_ ||
             (line == first && size == 0);
    };
    size_t last = first;
    while (last < ends.size() && fits(last)) ++last;
    if (last == first) {
      // Rotated once per line at most; when the file cannot be moved aside it grows.
      if (!rotateOpenFile()) mayRotate = false;
      continue;
    }
    writeLines(lines, from, ends.data() + first, last - first);
    from = ends[last - 1];
    first = last;
  }
}

void ORVLogger::writeLines(const std::string& lines, size_t from, const size_t* ends, size_t count) {
  int64_t end = handle_->seekToEnd();
  const std::string_view all(lines.data() + from, ends[count - 1] - from);
  if (end >= 0 && handle_->write(all)) return;
  // Lines that could not be written whole are taken back, so the file holds
  // only whole lines. Then each line is tried on its own: a failure drops
  // only the line it hits, and the next append starts clean.
  if (end >= 0) handle_->truncateAt(end);
  for (size_t i = 0; i < count; ++i) {
    std::string_view line(lines.data() + from, ends[i] - from);
    from = ends[i];
    int64_t at = handle_->seekToEnd();
    if (at < 0) continue;
    if (!handle_->write(line)) handle_->truncateAt(at);
  }
}

bool ORVLogger::rotateOpenFile() {
  handle_->synchronize();
  if (::rename(handlePath_.c_str(), rotatedPath(handlePath_).c_str()) != 0) return false;
  if (!createEmptyFile(handlePath_)) return false;  // the old handle writes on into the rotated file
  std::shared_ptr<ORVFileHandle> fresh = ORVFileHandle::openForWriting(handlePath_);
  if (!fresh) return false;
  handle_->close();
  handle_ = std::move(fresh);
  return true;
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
  std::lock_guard<std::mutex> lock(timestampMutex_);
  if (!formatter_) formatter_ = std::make_shared<ORVDateFormatter>(kTimestampPattern);
  return formatter_;
}

void ORVLogger::setFormatter(std::shared_ptr<ORVDateFormatter> formatter) {
  std::lock_guard<std::mutex> lock(timestampMutex_);
  formatter_ = std::move(formatter);
}

std::string ORVLogger::nowString() const {
  std::string text;
  appendNow(text);
  return text;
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
  handlePath_.clear();  // a handle set by hand is never rotated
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
