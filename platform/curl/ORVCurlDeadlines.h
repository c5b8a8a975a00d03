// The transport's clock and the deadlines of its requests. A waiting
// transfer is not timed by curl, so the transport thread keeps every
// transfer's deadline (counted from send()) and ends the late ones itself.
// The deadlines are a list kept in order, which a new transfer, due after the
// others nearly always, joins at the end. Transport::endLateTransfers() and
// Transport::pollTimeoutMs() are in ORVCurlDeadlines.cpp.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace orvcurl {

using Clock = std::chrono::steady_clock;

// `ms` milliseconds after `from`, for any int64 value without overflow: a
// time past what the clock can hold is its last time point, and a time-out
// below 1 ms is due at `from` itself.
Clock::time_point timeAfter(Clock::time_point from, int64_t ms);

// The description of a request that reached its deadline before curl ended
// it (`easy` null: before it was handed to curl).
std::string lateTransferError(CURL* easy, Clock::time_point sentAt);

}  // namespace orvcurl
