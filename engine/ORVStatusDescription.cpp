// The text of each status the engine's calls answer.
#include "orvane/OrvaneGameEngine.h"

std::string ORVStatusDescription(int64_t status) {
  switch (status) {
    case ORVStatusOK:
      return "ok";
    case ORVStatusInvalidArgument:
      return "invalid argument";
    case ORVStatusMissingArgument:
      return "missing argument";
    case ORVStatusNotReady:
      return "not ready";
    default:
      return "unknown status " + std::to_string(status);
  }
}
