// runOnMainThread over the current platform's main queue.
#include "engine/ORVMainThread.h"

#include "orvane/ORVPlatform.h"

namespace orv {

void runOnMainThread(std::function<void()> task) {
  std::shared_ptr<ORVPlatform> platform = ORVPlatform::current();
  ORVMainQueue& queue = platform->mainQueue();
  if (queue.isMainThread()) {
    task();
  } else {
    queue.async(std::move(task));
  }
}

}  // namespace orv
