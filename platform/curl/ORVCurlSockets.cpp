// Sockets kept as curl opens and closes them, and told apart by their ends.
#include "platform/curl/ORVCurlSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace orvcurl {

namespace {

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

std::string ipOf(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address.ss_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  if (address.ss_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
  if (!raw || !inet_ntop(address.ss_family, raw, text, sizeof text)) return std::string();
  return text;
}

}  // namespace

int onSocketOpened(void* sockets, curl_socket_t socket, curlsocktype purpose) {
  auto& open = *static_cast<std::vector<OpenSocket>*>(sockets);
  auto same = [socket](const OpenSocket& known) { return known.fd == socket; };
  if (purpose == CURLSOCKTYPE_IPCXN && std::find_if(open.begin(), open.end(), same) == open.end()) {
    OpenSocket opened;
    opened.fd = socket;
    open.push_back(std::move(opened));
  }
  return CURL_SOCKOPT_OK;
}

int onSocketClosing(void* sockets, curl_socket_t socket) {
  auto& open = *static_cast<std::vector<OpenSocket>*>(sockets);
  open.erase(std::remove_if(open.begin(), open.end(),
                            [socket](const OpenSocket& known) { return known.fd == socket; }),
             open.end());
  return close(socket);
}

curl_socket_t connectionSocket(std::vector<OpenSocket>& sockets, const char* localIp, int localPort,
                               int peerPort) {
  for (OpenSocket& socket : sockets) {
    if (!socket.connected) {
      sockaddr_storage local{};
      sockaddr_storage peer{};
      socklen_t localSize = sizeof local;
      socklen_t peerSize = sizeof peer;
      if (getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
          getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
        continue;  // not connected (yet, or any more)
      }
      socket.connected = true;
      socket.localPort = portOf(local);
      socket.peerPort = portOf(peer);
      socket.localIp = ipOf(local);
    }
    if (socket.localPort == localPort && socket.peerPort == peerPort &&
        (!localIp || socket.localIp == localIp)) {
      return socket.fd;
    }
  }
  return CURL_SOCKET_BAD;
}

}  // namespace orvcurl
