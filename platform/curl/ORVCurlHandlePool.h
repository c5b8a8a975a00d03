// The pool of curl handles. A transfer gets its curl handle only when it is
// handed to curl, from a pool of handles that earlier transfers left (the
// connections and the TLS sessions live in the multi and share handles): one
// set up for the same kind of POST is used as it stands with the request's
// own options set again, any other is reset with curl_easy_reset() first. So
// a burst neither allocates a handle per request nor holds one for every
// waiting request. Transport::prepareHandle() (ORVCurlHandlePool.cpp) takes a
// handle from the pool; a transfer's end gives it back (ORVCurlTransfer.h).
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>

namespace orvcurl {

// The most curl handles the transport keeps for later transfers.
constexpr size_t kMostIdleHandles = 64;

// What a handle's options hold beyond the request's own text: a later POST of
// the same kind reuses them as they stand, and sets only the request's own.
struct HandleKind {
  bool post = false;  // a POST; a handle of any other method is reset for the next
  bool https = false;
  bool proxied = false;
  long connectTimeoutMs = 0;
  std::optional<std::string> caBundle;
  std::string userAgent;
  bool operator==(const HandleKind& other) const {
    return post == other.post && https == other.https && proxied == other.proxied &&
           connectTimeoutMs == other.connectTimeoutMs && caBundle == other.caBundle &&
           userAgent == other.userAgent;
  }
};

// A handle out of curl, for a later transfer: set up for `kind` when
// `configured`, else reset to curl's defaults.
struct IdleHandle {
  CURL* easy = nullptr;
  bool configured = false;
  HandleKind kind;
};

}  // namespace orvcurl
