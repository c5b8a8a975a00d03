// ORVLogFileSink: preparation, rotation, repair and appends of the log file.
#include "logging/ORVLogFileSink.h"

#include <limits>
#include <string_view>
#include <utility>

#include "logging/ORVLogLine.h"
#include "orvane/ORVPlatform.h"

namespace {

// `fileSizeInKB` KiB in bytes, saturating instead of overflowing.
int64_t limitInBytes(ORVInteger fileSizeInKB) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1024;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / 1024;
  int64_t kib = static_cast<int64_t>(fileSizeInKB);
  if (kib > kMax) return std::numeric_limits<int64_t>::max();
  if (kib < kMin) return std::numeric_limits<int64_t>::min();
  return kib * 1024;
}

// Where the last line of `file` (of `size` bytes) starts: just after its last
// line break, 0 when it has none, -1 when the file cannot be read.
int64_t lastLineStart(ORVFile& file, int64_t size) {
  char block[4096];
  int64_t at = size;
  while (at > 0) {
    const int64_t from =
        at > static_cast<int64_t>(sizeof block) ? at - static_cast<int64_t>(sizeof block) : 0;
    if (file.readAt(from, block, static_cast<size_t>(at - from)) != at - from) return -1;
    for (int64_t i = at - from - 1; i >= 0; --i) {
      if (block[i] == '\n') return from + i + 1;
    }
    at = from;
  }
  return 0;
}

// A process killed inside a long write() can leave the start of an entry
// without its end (the kernel stops copying at a page when the kill lands).
// Cuts such a torn last entry of `file` back to the last line break, so the
// file holds only whole lines and the next entry starts on a line of its own.
// A tail that does not begin as one of our entries does, through its
// timestamp, is kept (the host may write into its log file too): true then,
// and the next append first ends that line. Runs only on a file that
// openPrivateFile() opened, never on one reached through a link.
bool dropTornLastEntry(ORVFile& file) {
  const int64_t size = file.regularFileSize();
  if (size <= 0) return false;
  char last = 0;
  if (file.readAt(size - 1, &last, 1) != 1 || last == '\n') return false;
  const int64_t cut = lastLineStart(file, size);
  if (cut < 0) return false;
  char head[64] = {};
  const int64_t headSize = file.readAt(cut, head, sizeof head);
  const std::string_view start(head, headSize > 0 ? static_cast<size_t>(headSize) : 0);
  // A kill can land in the first bytes of an entry: a tail that is all a
  // beginning of our entry's head is torn too.
  const bool wholeTail = headSize == size - cut;
  if (ORVLogLine::beginsEntry(start) || (wholeTail && ORVLogLine::isEntryCutInItsHead(start))) {
    // When the cut fails, the torn entry stays; the next one still starts after it.
    file.truncateAt(cut);
    return false;
  }
  return true;  // someone else's text is kept as it is
}

// The notice of a log file that is not used.
std::string refusedText(const std::string& path, const std::string& why) {
  return "the log file " + path + " is not used: " + why + "; lines go to the console only";
}

}  // namespace

std::string ORVLogFileSink::rotatedPath(const std::string& filePath) {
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

ORVInteger ORVLogFileSink::configure(std::shared_ptr<ORVPlatform> platform, const std::string& path,
                                     ORVInteger fileSizeInKB) {
  ORVFileSystem& files = platform->fileSystem();
  std::shared_ptr<ORVPlatform> released;  // the platform of the handle replaced, let go with no lock held
  std::string refusal;
  {
    // Held from the start: the file may be the one an append is writing (the
    // host configures the same file again), and the repair must not take a
    // batch that is on its way for a torn entry.
    orv::MutexLock lock(&mutex_);
    if (!files.exists(path) && !files.createFile(path)) {
      // Said, as a file that is refused is: a missing Documents folder
      // otherwise leaves the host with no log file and no word of why.
      const size_t slash = path.find_last_of('/');
      const std::string folder =
          slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
      refusal = !folder.empty() && !files.exists(folder) ? "its folder " + folder + " does not exist"
                                                         : "it cannot be created";
      lock.unlock();
      tell("configWith", refusedText(path, refusal));
      return -1;
    }

    // Sized, repaired and written through the one descriptor that was checked.
    std::unique_ptr<ORVFile> file = files.openPrivateFile(path, ORVFileSystem::Access::kReadWrite, refusal);
    const int64_t limit = limitInBytes(fileSizeInKB);
    if (file && file->regularFileSize() > limit) {
      file.reset();
      // The move replaces a rotated file left by an earlier rotation.
      if (!files.rename(path, rotatedPath(path))) return -1;
      if (!files.createFile(path)) return -1;
      file = files.openPrivateFile(path, ORVFileSystem::Access::kReadWrite, refusal);
    }
    // A refused file leaves no file in use: the lines meant for the host's
    // new path must not go on into the earlier file.
    const bool endsInForeignLine = file && dropTornLastEntry(*file);
    if (handle_) {
      handle_->synchronize();
      handle_->close();
    }
    handle_ = ORVFileHandle::adopt(std::move(file), path);
    released = std::exchange(platform_, std::move(platform));
    path_ = path;
    limit_ = limit;
    lineOpen_ = endsInForeignLine;
    rotationFailing_ = false;
    linesLeftOut_ = 0;
    hasHandle_.store(handle_ != nullptr);
    if (handle_) return 0;
  }
  tell("configWith", refusedText(path, refusal));
  return -1;
}

void ORVLogFileSink::append(std::string_view lines, size_t from, const size_t* ends, size_t count) {
  std::vector<std::string> notices;  // said once the lock is released
  {
    orv::MutexLock lock(&mutex_);
    if (!handle_) return;  // the lines are dropped
    if (lineOpen_ && handle_->seekToEnd() >= 0 && handle_->write("\n")) lineOpen_ = false;
    size_t first = 0;  // the first line not yet written
    const bool mayRotate = !path_.empty();
    const int64_t limit = limit_;
    while (first < count && handle_) {
      const int64_t size = handle_->seekToEnd();
      // The lines that keep the file within its limit; one at least in an empty file.
      auto fits = [&](size_t line) {
        return !mayRotate || size < 0 || size + static_cast<int64_t>(ends[line] - from) <= limit ||
               (line == first && size == 0);
      };
      size_t last = first;
      while (last < count && fits(last)) ++last;
      if (last == first) {
        std::string why;
        if (rotateOpenFile(platform_->fileSystem(), why)) {
          if (rotationFailing_) {
            notices.push_back("the log file " + path_ + " is rotated again; " +
                              std::to_string(linesLeftOut_) + " lines were left out of it");
            rotationFailing_ = false;
            linesLeftOut_ = 0;
          }
          continue;
        }
        // The file keeps its limit: the rest of this batch is left out, and
        // the next append tries the rotation again.
        if (!rotationFailing_) {
          notices.push_back("the log file " + path_ + " cannot be rotated (" + why +
                            "): lines that pass its limit are left out of it until it can be");
          rotationFailing_ = true;
        }
        linesLeftOut_ += count - first;
        break;
      }
      writeLines(lines, from, ends + first, last - first);
      from = ends[last - 1];
      first = last;
    }
  }
  for (const std::string& notice : notices) tell("append", notice);
}

void ORVLogFileSink::writeLines(std::string_view lines, size_t from, const size_t* ends, size_t count) {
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

bool ORVLogFileSink::rotateOpenFile(ORVFileSystem& files, std::string& why) {
  // No fsync here: the move keeps the file's data, and waiting for the disk
  // on every rotation held back every thread that logs behind the write queue.
  const std::string rotated = rotatedPath(path_);
  if (!files.rename(path_, rotated)) {
    why = rotated + " cannot be replaced";
    return false;
  }
  // From here the old handle writes into the rotated file, which is full.
  if (!files.createFile(path_)) {
    why = "no new file can be made";
    return false;
  }
  std::string refusal;
  std::shared_ptr<ORVFileHandle> fresh =
      ORVFileHandle::adopt(files.openPrivateFile(path_, ORVFileSystem::Access::kWrite, refusal), path_);
  if (!fresh) {
    why = "the new file is refused: " + refusal;
    return false;
  }
  handle_->close();
  handle_ = std::move(fresh);
  return true;
}

void ORVLogFileSink::tell(const char* func, const std::string& text) const {
  if (notice_) notice_(func, text);
}

std::shared_ptr<ORVFileHandle> ORVLogFileSink::handle() const {
  orv::MutexLock lock(&mutex_);
  return handle_;
}

void ORVLogFileSink::setHandle(std::shared_ptr<ORVFileHandle> handle) {
  orv::MutexLock lock(&mutex_);
  handle_ = std::move(handle);
  path_.clear();  // a handle set by hand is never rotated
  hasHandle_.store(handle_ != nullptr);
}
