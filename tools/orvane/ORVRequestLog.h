// ORVRequestLog: the line `orvane serve` writes to standard error for each
// request it answered, with nothing in it that authenticates a caller.
#pragma once

#include <string>

// "METHOD TARGET STATUS". The value of every query parameter whose name
// speaks of a credential (token, signature, secret, key, password, auth,
// ticket, session; any case) is written as "***", and bytes outside printable
// ASCII as "\xNN", so the line is one line whatever a client sent.
std::string ORVRequestLogLine(const std::string& method, const std::string& target, int status);
