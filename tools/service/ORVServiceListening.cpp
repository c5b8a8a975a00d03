// The connections found through /proc/self/fd, and the bind failure found by
// binding a socket of our own.
#include "tools/service/ORVServiceListening.h"

#include <dirent.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvservice {

namespace {

// Works on the sockets themselves, beneath the HTTP library. One function walks the process's open
// descriptors and shuts down the connections whose local end matches an address; the other repeats
// a bind to learn why it fails. Two addresses match when family, port and IP address agree, and
// families other than IPv4 and IPv6 never match. Nothing is kept between calls.
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

}  // namespace

void shutDownConnectionsTo(const sockaddr_storage& address) {
  DIR* fds = opendir("/proc/self/fd");
  // Without /proc no connection is shut down, and the caller is not told.
  if (!fds) return;
  while (dirent* entry = readdir(fds)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", which are not numbers, and the descriptor this walk itself reads the
    // directory through.
    if (end == entry->d_name || *end != '\0' || fd == dirfd(fds)) continue;
    struct stat info {};
    if (fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;  // not connected: the listening socket or another's
    }
    // Shut down, not closed: the descriptor still belongs to the thread serving it. A read blocked
    // there wakes up, and the number cannot be reused under that thread.
    if (sameAddress(local, address)) shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
  closedir(fds);
}

std::string bindFailureOf(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int failure = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); failure != 0) {
    return gai_strerror(failure);
  }
  // Stays as it is when the first address binds after all, for instance because the port has been
  // freed since.
  std::string why = "the reason is not known";
  for (addrinfo* at = found; at; at = at->ai_next) {
    int sock = ::socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (sock < 0) {
      why = std::strerror(errno);
      continue;
    }
    int yes = 1;
    // Must come before the bind. Old connections in TIME_WAIT then do not make the bind fail.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool bound = ::bind(sock, at->ai_addr, at->ai_addrlen) == 0;
    // Read before the close below, which may overwrite errno.
    if (!bound) why = std::strerror(errno);
    ::close(sock);
    if (bound) break;
  }
  freeaddrinfo(found);
  return why;
}

}  // namespace orvservice
