// A detached reader thread that queues each line and wakes the main loop.
#include "tools/orvane/ORVHostLineReader.h"

#include <iostream>
#include <thread>

namespace orvhost {

// Moves standard input from a detached thread to the main loop through a locked queue that take()
// empties. The thread shares ownership of the state but holds the loop weakly, so it can outlive
// both the reader and the loop. It queues first and wakes after unlocking, so a woken loop finds
// the line.
LineReader::LineReader(std::weak_ptr<ORVMainLoop> loop) : state_(std::make_shared<State>()) {
  std::thread([state = state_, loop = std::move(loop)] {
    std::string line;
    while (std::getline(std::cin, line)) {
      // getline strips only the newline, so input with CRLF line ends would keep a carriage
      // return.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      {
        orv::MutexLock lock(&state->mutex);
        state->lines.push_back(line);
      }
      if (auto alive = loop.lock()) alive->wake();
    }
    {
      orv::MutexLock lock(&state->mutex);
      state->ended = true;
    }
    if (auto alive = loop.lock()) alive->wake();
  }).detach();
}

std::optional<std::string> LineReader::take(bool* ended) {
  orv::MutexLock lock(&state_->mutex);
  *ended = state_->lines.empty() && state_->ended;
  if (state_->lines.empty()) return std::nullopt;
  std::string line = std::move(state_->lines.front());
  state_->lines.pop_front();
  return line;
}

}  // namespace orvhost
