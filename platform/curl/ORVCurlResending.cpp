// The checks before each sending, and the transport's own resends.
#include "platform/curl/ORVCurlResending.h"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/curl/ORVCurlSockets.h"
#include "platform/curl/ORVCurlTransfer.h"
#include "platform/curl/ORVCurlTransport.h"

namespace orvcurl {

namespace {

// Whether the TLS connection `easy` is about to use agreed on HTTP/2.
bool overHttp2(CURL* easy) {
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals) {
    return false;  // plain HTTP is HTTP/1 here: HTTP/2 only over TLS
  }
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(static_cast<SSL*>(tls->internals), &protocol, &length);
  return length == 2 && std::memcmp(protocol, "h2", 2) == 0;
}

// Whether the kept-alive HTTP/1 connection over TLS that `easy` is about to
// use again was closed by the server while it sat idle. An idle HTTP/1
// connection receives nothing unless it is closing: the server's close alert
// (or its end) waits unread, and curl takes waiting bytes for a live
// connection. Over plain HTTP curl sees the end itself; over HTTP/2 a server
// may send at any time.
bool reusesClosedTlsConnection(CURL* easy, std::vector<OpenSocket>& sockets, const char* localIp,
                               int localPort, int peerPort) {
  long newConnections = 1;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &newConnections) != CURLE_OK || newConnections != 0) {
    return false;
  }
  curl_tlssessioninfo* tls = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &tls) != CURLE_OK || !tls ||
      tls->backend != CURLSSLBACKEND_OPENSSL || !tls->internals) {
    return false;
  }
  SSL* ssl = static_cast<SSL*>(tls->internals);
  const unsigned char* protocol = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &length);
  if (length == 2 && std::memcmp(protocol, "h2", 2) == 0) return false;
  if (SSL_pending(ssl) > 0) return true;
  const curl_socket_t fd = connectionSocket(sockets, localIp, localPort, peerPort);
  if (fd == CURL_SOCKET_BAD) return false;
  char byte = 0;
  const ssize_t peeked = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked >= 0) return true;  // bytes nobody asked for, or the end
  return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
}

}  // namespace

int onSending(void* userdata, char*, char* localIp, int peerPort, int localPort) {
  auto* transfer = static_cast<Transfer*>(userdata);
  if (transfer->sent && !transfer->lastSentOverHttp2 && !transfer->idempotent) {
    transfer->stoppedResend = true;
    return CURL_PREREQFUNC_ABORT;
  }
  if (!transfer->sent && !transfer->onNewConnection && transfer->sockets &&
      reusesClosedTlsConnection(transfer->easy, *transfer->sockets, localIp, localPort, peerPort)) {
    transfer->foundConnectionClosed = true;
    // curl closes the connection when this transfer ends, so no other takes it.
    curl_easy_setopt(transfer->easy, CURLOPT_FORBID_REUSE, 1L);
    transfer->handleChanged = true;
    return CURL_PREREQFUNC_ABORT;
  }
  transfer->sent = true;
  transfer->lastSentOverHttp2 = overHttp2(transfer->easy);
  return CURL_PREREQFUNC_OK;
}

}  // namespace orvcurl

using orvcurl::Clock;
using orvcurl::kCurlGaveUpResending;
using orvcurl::kMostResends;

bool ORVCurlHttpClient::Transport::sendOnNewConnection(Transfer& transfer, CURLcode result) {
  if (result != CURLE_ABORTED_BY_CALLBACK || !transfer.foundConnectionClosed || transfer.onNewConnection)
    return false;
  auto origin = origins.find(transfer.origin);
  if (origin == origins.end()) return false;
  if (transfer.deadline <= Clock::now()) return false;  // ends as late, with the rest
  curl_multi_remove_handle(multi, transfer.easy);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count();
  curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
  curl_easy_setopt(transfer.easy, CURLOPT_FORBID_REUSE, 0L);
  curl_easy_setopt(transfer.easy, CURLOPT_FRESH_CONNECT, 1L);
  transfer.handleChanged = true;
  transfer.onNewConnection = true;
  if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) {
    // It is out of curl now: end it as it ended.
    transfer.handedToCurl = false;
    --origin->second.handedToCurl;
    return false;
  }
  transfer.foundConnectionClosed = false;
  transfer.errorBuffer[0] = '\0';
  return true;
}

bool ORVCurlHttpClient::Transport::resendRefused(Transfer& transfer, CURLcode result) {
  // curl resends a request by itself only when nothing at all came back for
  // it. Over HTTP/2 a server that stops taking streams on a connection (a
  // GOAWAY after its last request, as nginx sends every keepalive_requests)
  // refuses every stream past the last one it took: those it never
  // processed, so they may go again. curl gives up after five refusals, which
  // a burst's streams get when each connection carries only a few of them.
  if (transfer.resends >= kMostResends) return false;
  const bool gaveUp =
      (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR) &&
      std::strncmp(transfer.errorBuffer, kCurlGaveUpResending, sizeof kCurlGaveUpResending - 1) == 0;
  // curl ends a request with a bare CURLE_HTTP2 when the connection's session
  // has nothing left to send or await: the stream was refused, or never
  // started after the server's GOAWAY. Every other HTTP/2 failure says why.
  const bool sessionClosed = result == CURLE_HTTP2 && transfer.errorBuffer[0] == '\0';
  if (!gaveUp && !sessionClosed) return false;
  long status = 0;
  curl_off_t received = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(transfer.easy, CURLINFO_SIZE_DOWNLOAD_T, &received);
  if (status != 0 || received != 0 || !transfer.responseHeaders.empty()) return false;
  // Only where the last try went over HTTP/2: over HTTP/1 a connection that
  // died with nothing back may have carried the request in full.
  if (!transfer.lastSentOverHttp2) return false;
  auto origin = origins.find(transfer.origin);
  if (origin == origins.end()) return false;
  if (transfer.deadline <= Clock::now()) return false;  // ends as late, with the rest
  curl_multi_remove_handle(multi, transfer.easy);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(transfer.deadline - Clock::now()).count();
  curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(left, 1)));
  if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) {
    // It is out of curl now: end it as it ended.
    transfer.handedToCurl = false;
    --origin->second.handedToCurl;
    return false;
  }
  transfer.errorBuffer[0] = '\0';
  ++transfer.resends;
  return true;
}
