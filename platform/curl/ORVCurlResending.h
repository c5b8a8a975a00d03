// When a request goes again. It goes again only where the service provably
// never processed it: an HTTP/2 stream the server refused (curl's own
// resends, and the transport's once curl stops after five), or an idempotent
// GET. A POST that went out over HTTP/1 and got no answer is never sent a
// second time. A request stopped before it went out, on a kept-alive TLS
// connection the server had closed, goes once more on a new connection.
// Transport::resendRefused() and Transport::sendOnNewConnection() are in
// ORVCurlResending.cpp.
#pragma once

#include <curl/curl.h>

namespace orvcurl {

// How curl ends a request after it resent it five times, each time refused or
// lost before any answer (CONN_MAX_RETRIES in curl), and how many times more
// the transport gives it those five tries.
constexpr const char kCurlGaveUpResending[] = "Connection died, tried ";
constexpr int kMostResends = 20;

// Called each time curl is about to send the request, its own resends
// included. curl resends a request whose kept-alive connection closed before
// any answer came; over HTTP/1 the service may have received and processed
// it before closing, so only an idempotent request may go again. Over HTTP/2
// what curl resends is, behind a front that closes connections, the streams
// it refused past its last one, which it never processed.
//
// Before the first sending on a kept-alive TLS connection, a connection the
// server has closed stops the request before anything of it goes out; the
// transport sends it again on a new connection.
int onSending(void* userdata, char*, char* localIp, int peerPort, int localPort);

}  // namespace orvcurl
