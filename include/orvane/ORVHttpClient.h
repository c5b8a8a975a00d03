// ORVHttpClient: the platform's HTTP client, as the game-service client uses it.
//
// A request goes out with send() and ends in exactly one call of its
// completion, on the client's completion thread (never the caller's, even for
// a request that fails at once). The Linux desktop backend runs libcurl on one
// transport thread; the in-memory backend (testing/ORVMemoryHttpClient.h)
// answers what a test scripts. A host on another OS implements this interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvane/ORVDefines.h"

// Header fields in the order they are sent or were received.
using ORVHttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct ORV_EXPORT ORVHttpRequest {
  // The absolute address, query included.
  std::string url;
  // "GET", "POST", or any other method name.
  std::string method = "GET";
  // Sent in this order. A name or value holding CR, LF or NUL is never sent:
  // the request then ends with a transport error and no response.
  ORVHttpHeaders headers;
  // The body bytes, or none for a request without a body.
  std::optional<std::string> body;
};

struct ORV_EXPORT ORVHttpResponse {
  // True when an HTTP response (at least its status line) arrived.
  bool hasResponse = false;
  // The HTTP status; 0 when no response arrived.
  long status = 0;
  // The response's header fields (empty when no response arrived).
  ORVHttpHeaders headers;
  // The body bytes of a response that arrived in full (possibly empty); none
  // when no response arrived or the transfer failed part-way.
  std::optional<std::string> body;
  // The human-readable description of a transport failure (no connection, a
  // time-out, TLS verification, a connection closed mid-answer), or none.
  std::optional<std::string> error;
};

using ORVHttpCompletion = std::function<void(ORVHttpResponse response)>;

class ORV_EXPORT ORVHttpClient {
 public:
  virtual ~ORVHttpClient() = default;

  // Starts `request` and returns at once. `completion` is called exactly once,
  // on the client's completion thread, with whatever came back. Callable from
  // any thread, the completion thread included. A client destroyed with
  // requests in flight first ends each of them with a transport error.
  virtual void send(ORVHttpRequest request, ORVHttpCompletion completion) = 0;

  // Runs `task` once on the client's completion thread and returns at once:
  // how a caller ends a request it refuses to send, on the thread where every
  // other completion comes.
  virtual void runOnCompletionThread(std::function<void()> task) = 0;
};
