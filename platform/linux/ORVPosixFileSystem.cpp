// ORVPosixFileSystem and its open file, one descriptor each.
#include "platform/linux/ORVPosixFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Carries out file operations as direct POSIX system calls. The file system object works on paths,
// while both of its open calls hand out an ORVPosixFile, which owns one descriptor and closes it
// when destroyed, so later work stays with the opened file even if its path is renamed. Sequential
// writes go through the descriptor's offset, which seekToEnd() moves and readAt() leaves alone. A
// newly opened file starts at offset 0, so a caller that wants to append has to call seekToEnd()
// first.
class ORVPosixFile : public ORVFile {
 public:
  explicit ORVPosixFile(int fd) : fd_(fd) {}
  ~ORVPosixFile() override { ::close(fd_); }
  ORVPosixFile(const ORVPosixFile&) = delete;
  ORVPosixFile& operator=(const ORVPosixFile&) = delete;

  int64_t regularFileSize() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
  }

  int64_t seekToEnd() override {
    off_t offset = ::lseek(fd_, 0, SEEK_END);
    return offset < 0 ? -1 : static_cast<int64_t>(offset);
  }

  bool write(std::string_view bytes) override {
    // The kernel may take fewer bytes than offered, so the loop drops what was taken and goes on:
    // with 4 of 10 bytes taken, 6 remain. After a false, part of the bytes may already be in the
    // file.
    while (!bytes.empty()) {
      ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        // A signal came before any byte was taken, so the same bytes are offered again.
        if (errno == EINTR) continue;
        return false;
      }
      bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
  }

  int64_t readAt(int64_t offset, char* into, size_t count) override {
    if (offset < 0) return -1;
    // The count returned may be smaller than asked near the end of the file, and is 0 at the end.
    ssize_t got = ::pread(fd_, into, count, static_cast<off_t>(offset));
    return got < 0 ? -1 : static_cast<int64_t>(got);
  }

  bool truncateAt(int64_t size) override {
    return size >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  }

  bool synchronize() override { return ::fsync(fd_) == 0; }

 private:
  int fd_;
};

}  // namespace

ORVPosixFileSystem& ORVPosixFileSystem::shared() {
  static auto* instance = new ORVPosixFileSystem;
  return *instance;
}

bool ORVPosixFileSystem::exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool ORVPosixFileSystem::createFile(const std::string& path) {
  // O_EXCL makes a new file or nothing: it never follows a link, nor opens a FIFO.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // EEXIST covers whatever already has the name, so true does not promise a regular file.
  if (fd < 0) return errno == EEXIST;
  ::close(fd);
  return true;
}

std::optional<int64_t> ORVPosixFileSystem::fileSize(const std::string& path) {
  struct stat info {};
  // stat() follows links, so a link that leads nowhere has no size here although exists() reports
  // it.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_size);
}

bool ORVPosixFileSystem::rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::unique_ptr<ORVFile> ORVPosixFileSystem::open(const std::string& path, Access access) {
  const int mode = access == Access::kReadWrite ? O_RDWR : O_WRONLY;
  int fd = ::open(path.c_str(), mode | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<ORVPosixFile>(fd);
}

std::unique_ptr<ORVFile> ORVPosixFileSystem::openPrivateFile(const std::string& path, Access access,
                                                             std::string& refusal) {
  const int mode = access == Access::kReadWrite ? O_RDWR : O_WRONLY;
  int fd = ::open(path.c_str(), mode | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // Saved first, because the lstat() below may overwrite errno.
    const int error = errno;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      refusal = "it is a symbolic link";
    } else if (error == EISDIR || error == ENXIO) {  // a folder; a FIFO no one reads
      refusal = "it is not a regular file";
    } else {
      refusal = std::string("it cannot be opened: ") + std::strerror(error);
    }
    return nullptr;
  }
  // Owns the descriptor from here on, so each refusal below also closes it.
  auto file = std::make_unique<ORVPosixFile>(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    refusal = std::string("its kind and owner cannot be read: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    refusal = "it is not a regular file";
  } else if (info.st_uid != ::geteuid()) {
    refusal = "it belongs to another user";
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refusal = "group or others may write it";
  } else if (info.st_nlink != 1) {
    refusal = "it has another name (a hard link)";
  } else {
    return file;
  }
  return nullptr;
}
