// ORVPlatform: every facility of the operating system that the library uses,
// behind one interface, the way a storage engine reaches its OS through one Env.
//
// The library holds one current platform: the Linux desktop backend unless the
// host (or a test) installs another with ORVPlatform::setCurrent() before it
// sets the engine up. A host on another OS implements this interface; nothing
// above the platform layer knows which backend runs. Every operation may be
// called from any thread unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/ORVDefines.h"
#include "orvane/ORVHttpClient.h"
#include "orvane/ORVKeychain.h"
#include "orvane/ORVMainQueue.h"
#include "orvane/ORVView.h"

// One open file of the OS, as the file facet hands it out: owns it and
// closes it when destroyed. Not safe for concurrent use.
class ORV_EXPORT ORVFile {
 public:
  virtual ~ORVFile();

  // The file's size in bytes when it is a regular file; -1 for anything else
  // (a device, a pipe) and when the size cannot be read.
  virtual int64_t regularFileSize() = 0;
  // Moves to the end of the file; answers the new offset, or -1 on failure.
  virtual int64_t seekToEnd() = 0;
  // Writes all of `bytes` at the current offset; false when any could not be written.
  virtual bool write(std::string_view bytes) = 0;
  // Reads up to `count` bytes at `offset` into `into`, leaving the current
  // offset alone; answers how many were read (0 at the end), or -1 on failure.
  virtual int64_t readAt(int64_t offset, char* into, size_t count) = 0;
  // Cuts the file back to `size` bytes.
  virtual bool truncateAt(int64_t size) = 0;
  // Writes all data through to the disk.
  virtual bool synchronize() = 0;
};

// The files of the platform, by path: what the log file sink needs to create,
// measure, move and open its file. Every operation may be called from any thread.
class ORV_EXPORT ORVFileSystem {
 public:
  enum class Access { kWrite, kReadWrite };

  virtual ~ORVFileSystem();

  // True when something exists at `path` (a file, a folder, a device).
  virtual bool exists(const std::string& path) = 0;
  // Creates an empty file at `path`, readable and writable by its owner alone,
  // unless one exists there (which is left as it is). False when no file could
  // be created or opened there, say because the folder is missing or read-only.
  virtual bool createFile(const std::string& path) = 0;
  // The size in bytes of what is at `path`, or none when it cannot be read.
  virtual std::optional<int64_t> fileSize(const std::string& path) = 0;
  // Moves `from` to `to`, replacing a file already at `to`; false on failure.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // Opens the existing file at `path` without creating or truncating it,
  // positioned at its start; nullptr when it does not exist or cannot be opened.
  virtual std::unique_ptr<ORVFile> open(const std::string& path, Access access) = 0;
  // Opens the existing file at `path` as open() does, but only when it is this
  // user's own private file, as the log file must be: a regular file with no
  // other name (no hard link), owned by this user, that neither group nor
  // others may write, reached without following a symbolic link at `path` and
  // without waiting (a FIFO or a device there never blocks the call). The
  // checks are made on the opened file itself. Otherwise answers nullptr and
  // sets `refusal` to a few words saying why ("it is a symbolic link"). The
  // default makes only the checks open() and regularFileSize() allow; a
  // backend that can do more overrides it.
  virtual std::unique_ptr<ORVFile> openPrivateFile(const std::string& path, Access access,
                                                   std::string& refusal);
};

class ORV_EXPORT ORVPlatform {
 public:
  virtual ~ORVPlatform();

  // --- clock and random
  // Wall-clock time as seconds since 1970-01-01 00:00:00 UTC.
  virtual double secondsSince1970() = 0;
  // A uniformly distributed 32-bit random number.
  virtual uint32_t random32() = 0;

  // --- application identity, folders, system log
  // The application's identifier (a bundle identifier's analogue), or none.
  virtual std::optional<std::string> applicationIdentifier() = 0;
  // The user's documents folder, as an absolute path, or none.
  virtual std::optional<std::string> documentsDirectory() = 0;
  // Writes one notice to the platform's system log.
  virtual void systemLog(const std::string& message) = 0;

  // --- files
  // The file system of this platform, owned by the platform and alive as long as it is.
  virtual ORVFileSystem& fileSystem() = 0;

  // --- keychain
  // The keychain of this platform, owned by the platform and alive as long as it is.
  virtual ORVKeychain& keychain() = 0;

  // --- HTTP client
  // The HTTP client of this platform, owned by the platform and alive as long as it is.
  virtual ORVHttpClient& httpClient() = 0;

  // --- main thread and views
  // The main queue of this platform, owned by the platform and alive as long as it is.
  virtual ORVMainQueue& mainQueue() = 0;
  // A new web view with `frame` and the default configuration, not yet in a
  // container; nullptr when the platform cannot make one now (no display, or
  // not called on the main thread). Main thread.
  virtual std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) = 0;

  // The platform the library uses now: the one installed last, or the
  // default backend (created on first use) when none was installed.
  static std::shared_ptr<ORVPlatform> current();
  // Installs `platform` for every later use; nullptr returns to the default
  // (a new instance of it, made at once). The logger is handed each platform
  // made current and stamps its lines with that platform's clock from its next line on.
  static void setCurrent(std::shared_ptr<ORVPlatform> platform);
  // A new instance of the default backend of this OS.
  static std::shared_ptr<ORVPlatform> createDefault();
};

// Forwards every call to another platform, so that a host or a test overrides
// only the calls it needs (say, a clock that stands still).
class ORV_EXPORT ORVPlatformWrapper : public ORVPlatform {
 public:
  explicit ORVPlatformWrapper(std::shared_ptr<ORVPlatform> target) : target_(std::move(target)) {}

  double secondsSince1970() override { return target_->secondsSince1970(); }
  uint32_t random32() override { return target_->random32(); }
  std::optional<std::string> applicationIdentifier() override { return target_->applicationIdentifier(); }
  std::optional<std::string> documentsDirectory() override { return target_->documentsDirectory(); }
  void systemLog(const std::string& message) override { target_->systemLog(message); }
  ORVFileSystem& fileSystem() override { return target_->fileSystem(); }
  ORVKeychain& keychain() override { return target_->keychain(); }
  ORVHttpClient& httpClient() override { return target_->httpClient(); }
  ORVMainQueue& mainQueue() override { return target_->mainQueue(); }
  std::shared_ptr<ORVWebView> createWebView(const ORVRect& frame) override {
    return target_->createWebView(frame);
  }

  const std::shared_ptr<ORVPlatform>& target() const { return target_; }

 private:
  std::shared_ptr<ORVPlatform> target_;
};
