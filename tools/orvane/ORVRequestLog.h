// ORVRequestLog: the line `orvane serve` writes to standard error for each
// request it answered, with nothing in it that authenticates a caller.
#pragma once

#include <string>

#include "tools/service/ORVGameService.h"

// The target as sent, less what could authenticate a caller: the value of
// every query parameter, and of every ";name=value" parameter of a path
// segment, whose name speaks of a credential (token, signature, secret, key,
// password, pwd, auth, jwt, bearer, ticket, session; any case or encoding), or
// that is an address of its own carrying one, is written "***"; bytes outside
// printable ASCII are written "\xNN", so the line is one line whatever a
// client sent.
std::string ORVMaskedTarget(const std::string& target);

// "TIME CLIENT METHOD TARGET STATUS [code=N] DURATIONms": the time in UTC to
// the millisecond (ISO 8601), the peer's address, the method and the masked
// target, the HTTP status, the operation's own code where its answer has one
// (a refused token answers 200 with code=10003), the time taken in
// milliseconds.
std::string ORVRequestLogLine(const ORVAnsweredRequest& answered);
