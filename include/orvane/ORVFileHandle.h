// ORVFileHandle: an open file for writing, as the logger's file sink uses it.
// Owns one file of the platform's file facet; not safe for concurrent use (the
// logger serialises every use of its handle).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "orvane/ORVDefines.h"

class ORVFile;

class ORV_EXPORT ORVFileHandle {
 public:
  // Opens `path` for writing without truncating it, positioned at its start,
  // through the current platform's file system. Returns nullptr when the file
  // does not exist or cannot be opened.
  static std::shared_ptr<ORVFileHandle> openForWriting(const std::string& path);
  // A handle that owns `file`, already open, named `path`; nullptr for no file.
  static std::shared_ptr<ORVFileHandle> adopt(std::unique_ptr<ORVFile> file, std::string path);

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

  bool isOpen() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  ORVFileHandle(std::unique_ptr<ORVFile> file, std::string path);
  std::unique_ptr<ORVFile> file_;  // nullptr once closed
  std::string path_;
};
