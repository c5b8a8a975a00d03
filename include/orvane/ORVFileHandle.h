// ORVFileHandle: an open file for writing, as the logger's file sink uses it.
// Move-only ownership of one descriptor; not safe for concurrent use (the
// logger serialises every use of its handle).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "orvane/ORVDefines.h"

class ORV_EXPORT ORVFileHandle {
 public:
  // Opens `path` for writing without truncating it, positioned at its start.
  // Returns nullptr when the file does not exist or cannot be opened.
  static std::shared_ptr<ORVFileHandle> openForWriting(const std::string& path);

  ~ORVFileHandle();  // closes the file if still open
  ORVFileHandle(const ORVFileHandle&) = delete;
  ORVFileHandle& operator=(const ORVFileHandle&) = delete;

  // Moves to the end of the file; answers the new offset, or -1 on failure.
  int64_t seekToEnd();
  // Writes all of `bytes` at the current offset; false when any could not be written.
  bool write(std::string_view bytes);
  // Cuts the file back to `size` bytes (undoes a partly written line).
  bool truncateAt(int64_t size);
  // Writes all data through to the disk.
  bool synchronize();
  void close();

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

 private:
  ORVFileHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};
