// The reference game service's listening socket and the connections it
// accepted, below cpp-httplib: a wider backlog, the address it listens on,
// the shutdown of its connections at a stop, and why a port cannot be bound.
#pragma once

#include <httplib.h>
#include <sys/socket.h>

#include <string>

namespace orvservice {

// cpp-httplib listens with a backlog of 5: a burst of connections beyond that
// waits for SYN retransmits (seconds). Listening again widens it.
constexpr int kListenBacklog = 512;
template <class Base>
class WideBacklog : public Base {
 public:
  using Base::Base;
  void widenBacklog() { ::listen(this->svr_sock_, kListenBacklog); }
  // The address the server listens on.
  sockaddr_storage boundAddress() {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    getsockname(this->svr_sock_, reinterpret_cast<sockaddr*>(&address), &size);
    return address;
  }
};
using HttpServer = WideBacklog<httplib::Server>;
using HttpsServer = WideBacklog<httplib::SSLServer>;

// Shuts down every connected socket of this process whose local end is
// `address`: the connections the server accepted. cpp-httplib gives no
// handle on them, and a thread serving a kept-alive connection otherwise
// waits out the whole keep-alive time-out before a stop can end.
void shutDownConnectionsTo(const sockaddr_storage& address);

// Why `host`:`port` cannot be bound, as the system says it: found by binding a
// socket of our own there, since the server keeps the error to itself.
std::string bindFailureOf(const std::string& host, int port);

}  // namespace orvservice
