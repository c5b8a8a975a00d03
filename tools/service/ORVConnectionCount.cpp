// Each connection counted open when it is queued and closed when its task ends.
#include "tools/service/ORVConnectionCount.h"

#include <utility>

namespace orvservice {

CountingThreadPool::CountingThreadPool(size_t threads, ConnectionCount& count)
    : pool_(threads), count_(count) {}

void CountingThreadPool::enqueue(std::function<void()> connection) {
  count_.opened();
  pool_.enqueue([this, connection = std::move(connection)] {
    connection();
    count_.closed();
  });
}

void CountingThreadPool::shutdown() { pool_.shutdown(); }

}  // namespace orvservice
