// The lines of standard input for `orvane host`, read on a thread of their
// own that wakes the main loop for each. The thread may outlive the command
// (it stays blocked in a read until the process ends), so it holds what it
// touches.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "tools/orvane/ORVMainLoop.h"
#include "util/ORVMutex.h"

namespace orvhost {

class LineReader {
 public:
  // Starts reading at once; each line read, and the end of input, wakes `loop` while it lives.
  explicit LineReader(std::weak_ptr<ORVMainLoop> loop);

  // The next line, or none; `ended` tells whether input has ended and every line was taken.
  std::optional<std::string> take(bool* ended);

 private:
  struct State {
    orv::Mutex mutex;
    std::deque<std::string> lines ORV_GUARDED_BY(mutex);
    bool ended ORV_GUARDED_BY(mutex) = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvhost
