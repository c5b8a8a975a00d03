// Standard output sent to a file for a scope: the process's descriptor 1, so
// that the test sees what reaches a non-terminal without any flush of its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace orvtest {

class StdoutToFile {
 public:
  // Flushes what stdout holds, then points descriptor 1 at `path` (created
  // or emptied, mode 0600). ok() tells whether it could.
  explicit StdoutToFile(const std::string& path) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved_ < 0 || fd < 0) {
      if (fd >= 0) ::close(fd);
      return;
    }
    redirected_ = ::dup2(fd, STDOUT_FILENO) >= 0;
    ::close(fd);
  }
  // Flushes stdout into the file and points descriptor 1 back where it was.
  ~StdoutToFile() {
    std::fflush(stdout);
    if (saved_ < 0) return;
    if (redirected_) ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

  bool ok() const { return redirected_; }

 private:
  int saved_ = -1;
  bool redirected_ = false;
};

}  // namespace orvtest
