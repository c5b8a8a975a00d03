// The GTK 4 backend's views for real: the view rules against the GLib main
// queue and the WebKitGTK 6.0 web view in the GTK 4 container
// (tests/realview/ORVRealViewHarness.h), and the view cases every toolkit
// shares (tests/realview: the page's values, script errors, the view's
// place, the message budget, a web view's own life) and what only WebKitGTK
// does (tests/gtk/ORVGtkViewCases.h), instantiated with GTK 4.
#include <gtest/gtest.h>

#include "tests/gtk/ORVGtkViewCases.h"
#include "tests/gtk4/ORVGtk4RealView.h"
#include "tests/realview/ORVPageBudgetFixture.h"
#include "tests/realview/ORVRealViewHarness.h"
#include "tests/realview/ORVViewsFixture.h"
#include "tests/realview/ORVWebViewLifeFixture.h"
#include "tests/support/ORVViewContract.h"

namespace orvtest {
namespace {

INSTANTIATE_TEST_SUITE_P(Gtk4, ORVViewContractTest, ::testing::Values(realViewBackend(gtk4Toolkit())),
                         viewBackendName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVViewsTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVPageBudgetTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVWebViewLifeTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVGtkViewsTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVGtkWebViewLifeTest, ::testing::Values(&gtk4Toolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
