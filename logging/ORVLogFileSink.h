// ORVLogFileSink: the logger's file. It prepares the configured file (creates
// it with mode 0600, rotates it to "<name>_1.<ext>" when it is past its limit,
// repairs a torn last entry of ours), holds the open handle, and appends
// whole lines at the end of the file, rotating again before an append would
// take the file past its limit. Every file operation goes through the file
// system of the platform that configure() was handed. Safe for concurrent use.
//
// The file is used only when it is this user's own private file
// (ORVFileSystem::openPrivateFile): a link, a FIFO, a folder, a file of
// another user or one that others may write is refused, with a notice, and
// left as it is. A rotation that fails keeps the limit: the lines that do not
// fit are left out (one notice when it starts, one with their count when
// rotation works again), and the next append tries again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvane/ORVDefines.h"
#include "orvane/ORVFileHandle.h"
#include "util/ORVMutex.h"

class ORVFileSystem;
class ORVPlatform;

class ORVLogFileSink {
 public:
  // Says what went wrong with the file: `func` is the operation ("configWith",
  // "append"), `text` one finished line. Called with no lock of the sink held.
  using Notice = std::function<void(const char* func, const std::string& text)>;

  ORVLogFileSink() = default;
  ORVLogFileSink(const ORVLogFileSink&) = delete;
  ORVLogFileSink& operator=(const ORVLogFileSink&) = delete;

  // Where notices go; none by default. Set before the sink is first used.
  void setNotice(Notice notice) { notice_ = std::move(notice); }

  // Makes sure the file at `path` of `platform`'s files exists (creating an empty one, mode 0600),
  // opens it if it is this user's private file, rotates it when it is larger
  // than `fileSizeInKB` KiB, cuts a torn last entry of ours, then holds it
  // for appending in place of the previous handle, which is synchronised and
  // closed. Returns 0 when the file was prepared and opened. Returns -1 when
  // it could not be created or rotated, the handle then unchanged; and -1
  // when it cannot be opened or is refused, with a notice saying why and no
  // handle from then on. The sink keeps `platform` with the handle, for the
  // rotations of that file.
  ORVInteger configure(std::shared_ptr<ORVPlatform> platform, const std::string& path,
                       ORVInteger fileSizeInKB) ORV_EXCLUDES(mutex_);

  // Appends the `count` lines of `lines` that start at `from`, each ending
  // at one of the offsets `ends` (line feed included), at the end of the file
  // held now: whole lines or none of each. Without a handle the lines are
  // dropped. Called by one thread at a time.
  void append(std::string_view lines, size_t from, const size_t* ends, size_t count) ORV_EXCLUDES(mutex_);

  // The open handle, or nullptr. A handle set by hand is never rotated, and
  // replacing it does not close the old one.
  std::shared_ptr<ORVFileHandle> handle() const ORV_EXCLUDES(mutex_);
  void setHandle(std::shared_ptr<ORVFileHandle> handle) ORV_EXCLUDES(mutex_);
  // True while a handle is open: a cheap check for the logging threads.
  bool hasHandle() const { return hasHandle_.load(); }

  // The rotated twin of a log file: "dir/app.debug.log" gives
  // "dir/app.debug_1.log"; a name without an extension gets "_1" alone.
  static std::string rotatedPath(const std::string& filePath);

 private:
  // Writes lines[from, ends[count - 1]) at the end of the file, whole lines or none of each.
  void writeLines(std::string_view lines, size_t from, const size_t* ends, size_t count) ORV_REQUIRES(mutex_);
  // Moves the file aside and opens a fresh one; false (with `why` said) when it cannot.
  bool rotateOpenFile(ORVFileSystem& files, std::string& why) ORV_REQUIRES(mutex_);
  void tell(const char* func, const std::string& text) const;

  // The handle is swapped and written under this lock, so an append never
  // writes to a handle that a reconfiguration is closing.
  mutable orv::Mutex mutex_;
  std::shared_ptr<ORVFileHandle> handle_ ORV_GUARDED_BY(mutex_);
  std::shared_ptr<ORVPlatform> platform_ ORV_GUARDED_BY(mutex_);  // whose files hold handle_'s file
  bool lineOpen_ ORV_GUARDED_BY(mutex_) = false;                  // the file ends inside someone else's line
  std::string path_ ORV_GUARDED_BY(mutex_);   // the configured file of handle_, "" when set by hand
  int64_t limit_ ORV_GUARDED_BY(mutex_) = 0;  // its size limit in bytes
  // A rotation failed and lines are left out until one works; how many so far.
  bool rotationFailing_ ORV_GUARDED_BY(mutex_) = false;
  uint64_t linesLeftOut_ ORV_GUARDED_BY(mutex_) = 0;
  Notice notice_;
  std::atomic<bool> hasHandle_{false};  // mirrors handle_ != nullptr
};
