// The rules every main queue follows (ORVMainQueue.h), as one parameterised
// suite. Each test program instantiates it for the backends it can reach:
//   INSTANTIATE_TEST_SUITE_P(Glib, ORVMainQueueContractTest,
//                            ::testing::Values(glibMainQueueBackend()), mainQueueBackendName);
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "orvane/ORVMainQueue.h"

// One main queue backend as a test parameter. The test's own thread is the
// main thread.
struct ORVMainQueueBackend {
  std::string name;
  // The queue under test.
  std::function<ORVMainQueue&()> queue;
  // Runs the queue's tasks on the calling (main) thread until `done` answers
  // true; false when it did not within a minute.
  std::function<bool(const std::function<bool()>& done)> runUntil;
};

inline void PrintTo(const ORVMainQueueBackend& backend, std::ostream* out) { *out << backend.name; }

inline std::string mainQueueBackendName(const ::testing::TestParamInfo<ORVMainQueueBackend>& info) {
  return info.param.name;
}

class ORVMainQueueContractTest : public ::testing::TestWithParam<ORVMainQueueBackend> {
 protected:
  ORVMainQueue& queue() { return GetParam().queue(); }
  bool runUntil(const std::function<bool()>& done) { return GetParam().runUntil(done); }
};
