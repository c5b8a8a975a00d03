// The sizes of the two kinds of record.
#include "tools/service/ORVBoundedRecords.h"

#include <string>

namespace orvservice {

// Estimates the memory a record takes as the size of its struct plus the lengths of its strings,
// not their capacities.
size_t bytesOf(const ORVReceivedRequest& request) {
  size_t bytes = sizeof request + request.method.size() + request.target.size() + request.path.size() +
                 request.body.size();
  // Headers are stored outside the struct, so their string objects count as well as the text:
  // "Host" with "a" adds 5 bytes and two std::string.
  for (const auto& [name, value] : request.headers)
    bytes += name.size() + value.size() + 2 * sizeof(std::string);
  return bytes;
}

size_t bytesOf(const ORVServiceEvent& event) {
  return sizeof event + event.kind.size() + event.appId.size() + event.gameId.size() + event.roomId.size() +
         event.userId.size() + event.uid.size() + event.operationId.size() + event.body.size();
}

}  // namespace orvservice
