// The one operation that sends every request of the library to the game
// service, and turns whatever comes back into one outcome for its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "service/ORVCallerSnapshot.h"

// Exactly one of the two is present: the answer's "data" (any JSON value, null
// included), or an error envelope (ORVErrorEnvelope.h).
using ORVServiceCompletion =
    std::function<void(std::optional<nlohmann::json> result, std::optional<std::string> error)>;

namespace orv {

// Sends one request and returns at once; the outcome comes only through
// `completion`, called exactly once on the HTTP client's completion thread
// (also for a request refused before sending).
//
// `url` is the operation's address without a query; its query becomes one
// item per member of `parameters` (an object; anything else adds none): a
// string value as it is, any other value as its compact JSON text, names and
// values percent-encoded. The headers go in this order: "Content-type:
// application/json", "x-orvane-game-signature" (`sign`), "x-orvane-token" and
// "x-orvane-uid" (the caller's, each left out when absent), "x-orvane-operationId" (decimal). `body` is sent
// as its bytes; without it the request has no body.
//
// Refused before sending, with a "game_platform_error" envelope of code 60400:
// an address that does not parse; one that is not https:// unless its host is
// a loopback address; a header value holding CR, LF or NUL.
//
// Every request, refused or sent, logs at DEBUG one line with its address,
// method, headers (the token masked), body and what came back, under the
// caller's log class.
void requestWithUrl(const ORVCallerSnapshot& caller, const std::string& url, const std::string& method,
                    const std::string& sign, int64_t operationId, const nlohmann::json& parameters,
                    const std::optional<std::string>& body, ORVServiceCompletion completion);

}  // namespace orv
