// ORVServiceRequestDescription: one game-service call from its description:
// the address, the validity window, the signature, the request and the
// decoded answer. An operation is
// a description of what it sends plus a reader of what comes back.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "service/ORVCallerSnapshot.h"
#include "service/ORVServiceRequest.h"

// What one operation sends, beside what every call carries.
struct ORVServiceRequestDescription {
  std::string method;
  // The path below ".../projects/<appId>/game-service/games", one entry a
  // segment, each percent-encoded on its own.
  std::vector<std::string> path;
  // Signed and sent as query items, beside the validity window of the call.
  std::map<std::string, std::string> signedQuery;
  // Sent as query items but not signed (an object); a name the signed items
  // already hold is left out.
  nlohmann::json query = nlohmann::json::object();
  // Signed but not sent: the ids the path holds. The caller's appId joins them.
  std::map<std::string, std::string> signedOnly;
  // Sent as the body, its MD5 signed as "body"; none: no body.
  std::optional<std::string> body;
};

namespace orv {

// Sends `request` for `caller` under `operationId` and returns true at once;
// the outcome comes through `completion` as requestWithUrl describes. False,
// sending nothing and dropping `completion`, when no address can be built
// (the caller has no appId).
//
// The signed set is the validity window (orv_timeParam), the signed query
// items, the signed-only values, "appId" and, with a body, its MD5 as "body";
// the query is the validity window, the signed items and then the unsigned ones.
bool sendServiceRequest(const ORVCallerSnapshot& caller, const ORVServiceRequestDescription& request,
                        int64_t operationId, ORVServiceCompletion completion);

}  // namespace orv
