// The per-origin queues. curl opens at most ORVSettings::maxHostConnections()
// connections to a host. The transport hands curl only as many transfers for
// a host as its connections can carry and as many again to follow at once
// (over HTTP/2 as well, where curl could run more streams on a connection);
// the others wait in the transport's own queue for that host, in the order
// sent (curl walks every transfer it holds waiting each time one is removed,
// which made a burst of thousands cost time in the square of its size).
// Transport's admit(), handToCurl(), admitWaiting(), curlShareOf(),
// applyConnectionLimits() and publishSaturation() are in ORVCurlOriginQueues.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

namespace orvcurl {

struct Transfer;

// More connections than this per host make no sense for one client; the
// bound keeps curl's own arithmetic on the setting safe.
constexpr int64_t kMostHostConnections = 1 << 16;

// The transfers of one origin: how many curl holds, and those waiting their turn.
struct OriginQueue {
  size_t handedToCurl = 0;
  std::list<Transfer*> waiting;
};

}  // namespace orvcurl
