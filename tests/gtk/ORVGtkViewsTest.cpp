// The Linux desktop backend's views for real: the view rules against the GLib
// main queue and the WebKitGTK web view in the GtkLayout container
// (tests/realview/ORVRealViewHarness.h), what only WebKitGTK does
// (tests/gtk/ORVGtkViewCases.h: the strings WebKit copies whole, a teardown
// that leaves nothing behind) and the view cases every toolkit shares
// (tests/realview/ORVViewsCases.cpp: the page's values, script errors, the
// view's place), instantiated here with GTK.
#include <gtest/gtest.h>

#include "tests/gtk/ORVGtkRealView.h"
#include "tests/gtk/ORVGtkViewCases.h"
#include "tests/realview/ORVPageBudgetFixture.h"
#include "tests/realview/ORVRealViewHarness.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/support/ORVViewContract.h"

namespace orvtest {
namespace {

INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewContractTest, ::testing::Values(realViewBackend(gtkToolkit())),
                         viewBackendName);

INSTANTIATE_TEST_SUITE_P(Gtk, ORVViewsTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVPageBudgetTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVGtkViewsTest, ::testing::Values(&gtkToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
