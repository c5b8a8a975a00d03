// ORVPosixFileSystem: the file facet of the platform over POSIX calls. It
// keeps no state, so one instance serves every platform of the process.
#pragma once

#include "orvane/ORVPlatform.h"

class ORVPosixFileSystem : public ORVFileSystem {
 public:
  // The process's one instance, never destroyed.
  static ORVPosixFileSystem& shared();

  bool exists(const std::string& path) override;
  // A new file gets mode 0600: a log file holds page messages and user ids.
  bool createFile(const std::string& path) override;
  std::optional<int64_t> fileSize(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  // Opened with O_CLOEXEC; writes are unbuffered, so bytes handed to
  // write() are in the kernel's hands at once and survive the process's end.
  std::unique_ptr<ORVFile> open(const std::string& path, Access access) override;
};
