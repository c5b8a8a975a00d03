// ORVFileHandle over a file of the platform's file facet.
#include "orvane/ORVFileHandle.h"

#include "logging/ORVLogPlatform.h"
#include "orvane/ORVPlatform.h"

// Wraps one open platform file together with its path. Both factories answer nullptr rather than a
// handle without a file, so a handle starts open; after close() the other file operations report
// failure.
std::shared_ptr<ORVFileHandle> ORVFileHandle::openForWriting(const std::string& path) {
  // The platform handed to logging last is the current one.
  std::shared_ptr<ORVPlatform> platform = ORVLogPlatform::handed().platform;
  std::unique_ptr<ORVFile> file = platform->fileSystem().open(path, ORVFileSystem::Access::kWrite);
  if (!file) return nullptr;
  return std::shared_ptr<ORVFileHandle>(new ORVFileHandle(std::move(file), path));
}

std::shared_ptr<ORVFileHandle> ORVFileHandle::adopt(std::unique_ptr<ORVFile> file, std::string path) {
  if (!file) return nullptr;
  return std::shared_ptr<ORVFileHandle>(new ORVFileHandle(std::move(file), std::move(path)));
}

ORVFileHandle::ORVFileHandle(std::unique_ptr<ORVFile> file, std::string path)
    : file_(std::move(file)), path_(std::move(path)) {}

ORVFileHandle::~ORVFileHandle() = default;

// A closed handle answers -1, which cannot be mistaken for the end of an empty file, 0.
int64_t ORVFileHandle::seekToEnd() { return file_ ? file_->seekToEnd() : -1; }

bool ORVFileHandle::write(std::string_view bytes) { return file_ && file_->write(bytes); }

// A negative size is refused before it reaches the file.
bool ORVFileHandle::truncateAt(int64_t size) { return file_ && size >= 0 && file_->truncateAt(size); }

bool ORVFileHandle::synchronize() { return file_ && file_->synchronize(); }

// Destroys the owned file; a second call finds none and does nothing.
void ORVFileHandle::close() { file_.reset(); }
