// One request in flight on the transport thread. A transfer is found from its
// handle through CURLOPT_PRIVATE; it sits in the transport's transfers, in its
// deadlines and, while it waits, in its origin's queue, and gives its handle
// back to the pool when it goes.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvane/ORVHttpClient.h"
#include "platform/curl/ORVCurlDeadlines.h"
#include "platform/curl/ORVCurlHandlePool.h"
#include "platform/curl/ORVCurlSockets.h"

namespace orvcurl {

struct OriginQueue;

// One request in flight, with everything curl points into while it runs.
struct Transfer {
  ~Transfer() {
    if (easy) {
      // Out of the multi by now: its handle serves a later transfer.
      if (idleHandles && idleHandles->size() < kMostIdleHandles) {
        IdleHandle idle;
        idle.easy = easy;
        idle.configured = kind.post && !handleChanged;
        if (idle.configured) {
          idle.kind = std::move(kind);
        } else {
          curl_easy_reset(easy);
        }
        idleHandles->push_back(std::move(idle));
      } else {
        curl_easy_cleanup(easy);
      }
    }
  }

  CURL* easy = nullptr;                            // from when it is handed to curl
  std::vector<IdleHandle>* idleHandles = nullptr;  // the transport's, where `easy` goes back
  HandleKind kind;                                 // what its handle is set up for
  // An option beyond those of its kind was changed on the handle (to refuse
  // or force a connection), so the handle is reset before it serves again.
  bool handleChanged = false;
  std::shared_ptr<curl_slist> headerList;  // made by send(); it goes with the completion
  ORVHttpRequest request;
  ORVHttpCompletion completion;
  const std::string noBody;
  ORVHttpHeaders responseHeaders;
  std::string responseBody;
  size_t maxBodyBytes = 0;
  bool bodyTooLarge = false;
  Clock::time_point sentAt;
  Clock::time_point deadline;
  // Where it sits in the transport's transfers and in its deadlines.
  std::list<std::unique_ptr<Transfer>>::iterator inFlightAt;
  std::list<Transfer*>::iterator deadlineAt;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // The settings read when it started (caBundle, read once, for the peer and
  // a proxy alike) are in `kind`, applied when it is handed to curl.
  // The origin whose connections carry it (`queue`, while it is in flight),
  // and whether curl holds it yet or it waits at `waitingAt` in that queue.
  std::string origin;
  OriginQueue* queue = nullptr;
  bool handedToCurl = false;
  bool waiting = false;
  std::list<Transfer*>::iterator waitingAt;
  int resends = 0;  // rounds of curl's own resending given again
  // What onSending() knows of the tries: whether the request went out once
  // already, over which protocol the last time, and whether it was stopped
  // from going again.
  bool idempotent = false;  // GET or HEAD: the same again changes nothing
  bool sent = false;
  bool lastSentOverHttp2 = false;
  bool stoppedResend = false;
  // Stopped before it went out, on a kept-alive connection the server had
  // already closed; it goes again once, on a new connection.
  bool foundConnectionClosed = false;
  bool onNewConnection = false;
  std::vector<OpenSocket>* sockets = nullptr;  // the transport's, to find the connection's socket
};

}  // namespace orvcurl
