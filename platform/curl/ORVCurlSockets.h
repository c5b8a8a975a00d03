// The sockets curl holds open for connections, from when it opens one until
// it closes it. curl lends its TLS layer no socket of its own, so a
// connection's socket is found among them by its two ends.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

namespace orvcurl {

// A socket curl opened for a connection, with its two ends once it is
// connected (they never change after that).
struct OpenSocket {
  curl_socket_t fd = CURL_SOCKET_BAD;
  bool connected = false;
  int localPort = -1;
  int peerPort = -1;
  std::string localIp;
};

// curl's CURLOPT_SOCKOPTFUNCTION and CURLOPT_CLOSESOCKETFUNCTION, with the
// transport's sockets (a std::vector<OpenSocket>) as their data.
int onSocketOpened(void* sockets, curl_socket_t socket, curlsocktype purpose);
int onSocketClosing(void* sockets, curl_socket_t socket);

// The connected socket among `sockets` whose ends are the given ports (and
// local address); CURL_SOCKET_BAD when none is.
curl_socket_t connectionSocket(std::vector<OpenSocket>& sockets, const char* localIp, int localPort,
                               int peerPort);

}  // namespace orvcurl
