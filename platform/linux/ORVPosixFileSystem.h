// ORVPosixFileSystem: the file facet of the platform over POSIX calls. It
// keeps no state, so one instance serves every platform of the process.
#pragma once

#include "orvane/ORVPlatform.h"

class ORVPosixFileSystem : public ORVFileSystem {
 public:
  // The process's one instance, never destroyed.
  static ORVPosixFileSystem& shared();

  // A symbolic link counts as what exists, even one that leads nowhere.
  bool exists(const std::string& path) override;
  // A new file gets mode 0600: a log file holds page messages and user ids.
  // Never follows a symbolic link at `path` (one that leads nowhere would
  // otherwise make the file where it points); whatever is there already is left alone.
  bool createFile(const std::string& path) override;
  std::optional<int64_t> fileSize(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  // Opened with O_CLOEXEC; writes are unbuffered, so bytes handed to
  // write() are in the kernel's hands at once and survive the process's end.
  std::unique_ptr<ORVFile> open(const std::string& path, Access access) override;
  // O_NOFOLLOW and O_NONBLOCK, then fstat() of the opened descriptor: owner,
  // kind, link count and mode are those of the file that will be written.
  std::unique_ptr<ORVFile> openPrivateFile(const std::string& path, Access access,
                                           std::string& refusal) override;
};
