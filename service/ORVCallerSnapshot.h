// ORVCallerSnapshot: who makes a game-service call, taken once when the call
// starts: the endpoint it addresses, the project, the credentials its headers
// carry, and the class name its log lines show. The service client reads
// nothing else of its caller, so a call sees one consistent set of values.
#pragma once

#include <optional>
#include <string>

struct ORVCallerSnapshot {
  // The base address: an origin such as "https://game-service.example".
  std::string endpoint;
  // The host's project id; without it no operation has an address.
  std::optional<std::string> appId;
  // Sent as "x-orvane-token" and "x-orvane-uid", each left out when absent.
  std::optional<std::string> token;
  std::optional<std::string> uid;
  // The class name of the request's log line.
  std::string logClass;
};
