// runOnMainThread: how the engine brings its view work to the main thread.
#pragma once

#include <functional>

namespace orv {

// Runs `task` on the main thread of the current platform: at once when
// called there (it has finished when this returns), else queued to run later
// in submission order, this call returning at once. The task keeps what it
// holds alive until it has run. Any thread.
void runOnMainThread(std::function<void()> task);

}  // namespace orv
