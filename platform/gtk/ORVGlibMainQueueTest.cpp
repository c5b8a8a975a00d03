// The main queue rules, run against the GLib main queue: the test's thread
// runs the default main context, so it is the main thread.
#include <glib.h>

#include "platform/gtk/ORVGlibMainQueue.h"
#include "tests/support/ORVMainQueueContract.h"

namespace {

ORVMainQueueBackend glibMainQueueBackend() {
  return {"Glib", []() -> ORVMainQueue& { return ORVGlibMainQueue::shared(); },
          [](const std::function<bool()>& done) {
            gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
            while (!done()) {
              if (g_get_monotonic_time() > deadline) return false;
              if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
            }
            return true;
          }};
}

INSTANTIATE_TEST_SUITE_P(Glib, ORVMainQueueContractTest, ::testing::Values(glibMainQueueBackend()),
                         mainQueueBackendName);

}  // namespace
