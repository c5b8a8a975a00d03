// The file keychain: one JSON file per service, replaced atomically under a
// lock file, read without a lock (a rename is atomic, so a reader sees the old
// or the new file whole).
#include "platform/securestore/ORVFileKeychain.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "logging/ORVLog.h"
#include "logging/ORVLogFormat.h"
#include "platform/securestore/ORVKeychainRecord.h"
#include "util/ORVUrl.h"

namespace {

constexpr const char orvLogClass[] = "ORVFileKeychain";

constexpr const char kFileSuffix[] = ".json";
// A file this large was not written by this store; it reads as damaged.
constexpr off_t kMaxFileSize = 4 * 1024 * 1024;
// Longer encoded service names are replaced by their digest to stay within NAME_MAX.
constexpr size_t kMaxEncodedNameLength = 200;

// A file holds one record, its items' values under "data".
using Document = ORVKeychainRecord;
constexpr auto kValueMember = ORVKeychainRecord::ValueMember::kData;
using StoredItem = ORVKeychainRecord::Item;

// A move-only owner of one file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes the descriptor; answers false when close reported an error.
  bool close() {
    if (fd_ < 0) return true;
    int fd = std::exchange(fd_, -1);
    return ::close(fd) == 0;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

std::string directoryOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// True when `info` is of something this user owns and no other user can write.
bool isPrivate(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Reads the document at `path` into *document. A missing file gives an empty
// document of `expectedService`, and so does a damaged one (logged). When
// `expectedService` is none the file's own service is taken, and the file must
// be the one that service's name leads to. Answers 0, or ORVErrSecIO when the
// file exists but cannot be read, or belongs to another user or can be written
// by one (its items may have been planted).
int32_t readDocument(const ORVFileKeychain& store, const std::string& path,
                     const std::optional<std::string>& expectedService, Document* document) {
  *document = Document{};
  document->service = expectedService.value_or("");
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return ORVErrSecSuccess;
    if (errno != ELOOP) {
      ORV_LOG_ERROR(orv::format("cannot open keychain file %s: %s", path.c_str(), std::strerror(errno)));
      return ORVErrSecIO;
    }
  }
  std::string text;
  bool damaged = !fd.valid();  // a symbolic link in place of the file
  struct stat info {};
  if (!damaged) {
    if (fstat(fd.get(), &info) != 0) return ORVErrSecIO;
    if (!isPrivate(info)) {
      ORV_LOG_ERROR(orv::format("keychain file %s can be written by another user; not used", path.c_str()));
      return ORVErrSecIO;
    }
    damaged = !S_ISREG(info.st_mode) || info.st_size > kMaxFileSize;
  }
  if (!damaged) {
    char buffer[8192];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ORV_LOG_ERROR(orv::format("cannot read keychain file %s: %s", path.c_str(), std::strerror(errno)));
        return ORVErrSecIO;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      if (text.size() > static_cast<size_t>(kMaxFileSize)) {
        damaged = true;
        break;
      }
    }
  }
  std::optional<Document> parsed;
  if (!damaged) parsed = ORVKeychainRecord::decode(text, kValueMember);
  bool belongs = parsed && (expectedService ? parsed->service == *expectedService
                                            : store.pathForService(parsed->service) == path);
  if (!belongs) {
    ORV_LOG_ERROR(orv::format("keychain file %s is damaged; it reads as holding no items", path.c_str()));
    return ORVErrSecSuccess;
  }
  *document = std::move(*parsed);
  return ORVErrSecSuccess;
}

bool syncDirectory(const std::string& directory) {
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir.valid() && fsync(dir.get()) == 0;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Replaces the file at `path` with `document` (or removes it when the document
// holds no items). The caller holds the file's lock, so the temporary name is
// the writer's own; one left by a writer that died is simply overwritten.
int32_t writeDocument(const std::string& path, const Document& document) {
  const std::string directory = directoryOf(path);
  if (document.items.empty()) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      ORV_LOG_ERROR(orv::format("cannot remove keychain file %s: %s", path.c_str(), std::strerror(errno)));
      return ORVErrSecIO;
    }
    syncDirectory(directory);
    return ORVErrSecSuccess;
  }
  const std::string text = document.encode(kValueMember);
  const std::string temporary = path + ".tmp";
  FileDescriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
  bool written = fd.valid() && fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && writeAll(fd.get(), text) &&
                 fsync(fd.get()) == 0;
  written = fd.close() && written;
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ORV_LOG_ERROR(orv::format("cannot write keychain file %s: %s", path.c_str(), std::strerror(errno)));
    ::unlink(temporary.c_str());
    return ORVErrSecIO;
  }
  // The rename is durable only once the folder is; the new content is in
  // place either way, so a failure here is not the caller's failure.
  syncDirectory(directory);
  return ORVErrSecSuccess;
}

// An exclusive lock on the lock file beside `path`, held while the object lives.
// A link in place of the lock file is never followed: it is removed and a lock
// file of our own made, so that a planted link cannot stop every change (and
// with it the install id from ever being kept).
class FileLock {
 public:
  explicit FileLock(const std::string& path) {
    const std::string lockPath = path + ".lock";
    for (int attempt = 0; attempt < 2 && !fd_.valid(); ++attempt) {
      fd_ = FileDescriptor(
          ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
      if (fd_.valid() || errno != ELOOP) break;
      ORV_LOG_ERROR(orv::format("keychain lock file %s is a link; replaced by a file", lockPath.c_str()));
      if (::unlink(lockPath.c_str()) != 0) break;
    }
    if (!fd_.valid()) return;
    int rc;
    do {
      rc = flock(fd_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    locked_ = rc == 0;
  }
  bool locked() const { return locked_; }

 private:
  FileDescriptor fd_;  // closing it releases the lock
  bool locked_ = false;
};

bool hasSuffix(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

ORVFileKeychain::ORVFileKeychain(std::string directory) : directory_(std::move(directory)) {}

int32_t ORVFileKeychain::checkFolder() const {
  struct stat info {};
  if (::lstat(directory_.c_str(), &info) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? ORVErrSecItemNotFound : ORVErrSecIO;
  }
  if (!S_ISDIR(info.st_mode) || !isPrivate(info)) {
    ORV_LOG_ERROR(
        orv::format("keychain folder %s is not a folder of this user's alone; not used", directory_.c_str()));
    return ORVErrSecIO;
  }
  return ORVErrSecSuccess;
}
ORVFileKeychain::~ORVFileKeychain() = default;

std::string ORVFileKeychain::defaultDirectory() {
  return std::string(g_get_user_data_dir()) + "/OrvaneGameEngineKit/keychain";
}

std::string ORVFileKeychain::pathForService(const std::string& service) const {
  // Unreserved characters stay, everything else (the slash included) becomes
  // %XX; the prefix keeps "", "." and ".." from naming anything but a file.
  std::string name = "items-" + orv::percentEncode(service);
  if (name.size() > kMaxEncodedNameLength) {
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(service.data()), service.size());
    name = std::string("digest-") + digest;
    g_free(digest);
  }
  return directory_ + "/" + name + kFileSuffix;
}

std::vector<std::string> ORVFileKeychain::candidatePaths(const ORVKeychainQuery& query) const {
  if (query.service) return {pathForService(*query.service)};
  std::vector<std::string> paths;
  DIR* dir = ::opendir(directory_.c_str());
  if (!dir) return paths;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.front() != '.' && hasSuffix(name, kFileSuffix)) paths.push_back(directory_ + "/" + name);
  }
  ::closedir(dir);
  return paths;
}

int32_t ORVFileKeychain::addItem(const ORVKeychainQuery& attributes) {
  if (int32_t status = attributes.validate()) return status;
  try {
    const std::string service = attributes.service.value_or("");
    StoredItem item;
    item.account = attributes.account.value_or("");
    item.accessible = attributes.accessible.value_or(ORVKeychainAccessibility::AfterFirstUnlock);
    if (attributes.valueData) item.data = *attributes.valueData;

    if (g_mkdir_with_parents(directory_.c_str(), S_IRWXU) != 0) {
      ORV_LOG_ERROR(
          orv::format("cannot create keychain folder %s: %s", directory_.c_str(), std::strerror(errno)));
      return ORVErrSecIO;
    }
    if (int32_t status = checkFolder()) return status;
    const std::string path = pathForService(service);
    FileLock lock(path);
    if (!lock.locked()) {
      ORV_LOG_ERROR(orv::format("cannot lock keychain file %s: %s", path.c_str(), std::strerror(errno)));
      return ORVErrSecIO;
    }
    Document document;
    if (int32_t status = readDocument(*this, path, service, &document)) return status;
    for (const StoredItem& existing : document.items) {
      if (existing.account == item.account) return ORVErrSecDuplicateItem;
    }
    document.items.push_back(std::move(item));
    return writeDocument(path, document);
  } catch (const std::bad_alloc&) {
    return ORVErrSecAllocate;
  } catch (const std::exception& error) {
    ORV_LOG_ERROR(orv::format("keychain add failed: %s", error.what()));
    return ORVErrSecIO;
  }
}

int32_t ORVFileKeychain::copyMatching(const ORVKeychainQuery& query, std::vector<uint8_t>* result) {
  if (int32_t status = query.validate()) return status;
  if (query.matchLimit == ORVKeychainMatchLimit::All) return ORVErrSecParam;
  try {
    if (int32_t status = checkFolder()) return status;
    for (const std::string& path : candidatePaths(query)) {
      Document document;
      if (int32_t status = readDocument(*this, path, query.service, &document)) return status;
      for (StoredItem& item : document.items) {
        if (!query.matches(document.service, item.account, item.accessible)) continue;
        if (query.returnData && result) *result = std::move(item.data);
        return ORVErrSecSuccess;
      }
    }
    return ORVErrSecItemNotFound;
  } catch (const std::bad_alloc&) {
    return ORVErrSecAllocate;
  } catch (const std::exception& error) {
    ORV_LOG_ERROR(orv::format("keychain search failed: %s", error.what()));
    return ORVErrSecIO;
  }
}

int32_t ORVFileKeychain::deleteItems(const ORVKeychainQuery& query) {
  if (int32_t status = query.validate()) return status;
  try {
    if (int32_t status = checkFolder()) return status;
    bool deleted = false;
    for (const std::string& path : candidatePaths(query)) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;  // nothing stored for this service
      FileLock lock(path);
      if (!lock.locked()) {
        ORV_LOG_ERROR(orv::format("cannot lock keychain file %s: %s", path.c_str(), std::strerror(errno)));
        return ORVErrSecIO;
      }
      Document document;
      if (int32_t status = readDocument(*this, path, query.service, &document)) return status;
      size_t before = document.items.size();
      auto& items = document.items;
      items.erase(std::remove_if(items.begin(), items.end(),
                                 [&](const StoredItem& item) {
                                   return query.matches(document.service, item.account, item.accessible);
                                 }),
                  items.end());
      if (items.size() == before) continue;
      if (int32_t status = writeDocument(path, document)) return status;
      deleted = true;
    }
    return deleted ? ORVErrSecSuccess : ORVErrSecItemNotFound;
  } catch (const std::bad_alloc&) {
    return ORVErrSecAllocate;
  } catch (const std::exception& error) {
    ORV_LOG_ERROR(orv::format("keychain delete failed: %s", error.what()));
    return ORVErrSecIO;
  }
}
