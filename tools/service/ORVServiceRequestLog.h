// The reference game service's request log: each answered request as an
// ORVAnsweredRequest, timed from when its request was read to when its answer
// was made. A connection's requests are served on one thread, one after
// another, from routing to the log line, so the time a request was read is
// kept per thread.
#pragma once

#include "tools/service/ORVGameService.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvservice {

// Notes that the request this thread serves has just been read.
void noteRequestRead();

// The answered `req` with its answer `res`: its "code" when the answer is a
// JSON object with an integer one, and its duration when this thread noted
// its reading (which this clears).
ORVAnsweredRequest answeredRequestOf(const httplib::Request& req, const httplib::Response& res);

}  // namespace orvservice
