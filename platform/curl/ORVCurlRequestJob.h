// What send() makes of a request before the transport thread sees it. What a
// request needs of the settings, its origin and its header lines are made by
// send() on the caller's thread, and what that thread made is freed on the
// completion thread: the transport thread, which sets the pace of a burst,
// spends its time on the network.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "orvane/ORVHttpClient.h"
#include "platform/curl/ORVCurlDeadlines.h"
#include "platform/curl/ORVCurlHandlePool.h"

namespace orvcurl {

// One queued item: a request to start, with when it was sent and when its
// time-out ends, or a task to run. What the request needs of the settings
// and its address is read and checked by send(), on the caller's thread, so
// that the transport thread spends its time on the network.
struct Job {
  std::optional<ORVHttpRequest> request;
  ORVHttpCompletion completion;
  Clock::time_point sentAt;
  Clock::time_point deadline;
  std::string refusal;  // why it must not be sent, or ""
  size_t maxBodyBytes = 0;
  int64_t hostConnections = 0;
  HandleKind kind;
  std::string origin;
  std::shared_ptr<curl_slist> headers;
  std::function<void()> task;
};

// Why `request` must not be sent, or "" when it may.
std::string refusalOf(const ORVHttpRequest& request);

// The header lines of `request` as curl takes them, or null without memory.
std::shared_ptr<curl_slist> headerLinesOf(const ORVHttpRequest& request);

}  // namespace orvcurl
