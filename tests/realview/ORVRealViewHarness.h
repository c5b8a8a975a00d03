// The view rules' harness (tests/support/ORVViewContract.h) over a toolkit of
// the real-view cases: the toolkit's shown window and default platform, and a
// loopback server of small pages. A toolkit's test program instantiates the
// view rules with it:
//   INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewContractTest,
//                            ::testing::Values(realViewBackend(gtkToolkit())), viewBackendName);
#pragma once

#include "tests/realview/ORVRealViewToolkit.h"
#include "tests/support/ORVViewContract.h"

namespace orvtest {

// The view backend of `toolkit`, named after it; the toolkit outlives it.
ORVViewBackend realViewBackend(const ORVRealViewToolkit& toolkit);

}  // namespace orvtest
