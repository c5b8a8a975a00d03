// ORVFileHandle over a POSIX descriptor: unbuffered writes, so a line handed to
// write() is in the kernel's hands at once and survives the process's end.
#include "orvane/ORVFileHandle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::shared_ptr<ORVFileHandle> ORVFileHandle::openForWriting(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::shared_ptr<ORVFileHandle>(new ORVFileHandle(fd, path));
}

ORVFileHandle::~ORVFileHandle() { close(); }

int64_t ORVFileHandle::seekToEnd() {
  if (fd_ < 0) return -1;
  off_t offset = ::lseek(fd_, 0, SEEK_END);
  return offset < 0 ? -1 : static_cast<int64_t>(offset);
}

bool ORVFileHandle::write(std::string_view bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

bool ORVFileHandle::truncateAt(int64_t size) {
  if (fd_ < 0 || size < 0) return false;
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool ORVFileHandle::synchronize() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void ORVFileHandle::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}
