// Games end to end in a GTK 4 window: joined at the reference game service,
// their views, life, navigation and dialogs, as every toolkit runs them
// (tests/realview), and what only WebKitGTK needs (tests/gtk/ORVGtkGameCases.h),
// instantiated with GTK 4.
#include <gtest/gtest.h>

#include "tests/gtk/ORVGtkGameCases.h"
#include "tests/gtk4/ORVGtk4RealView.h"
#include "tests/realview/ORVGameFixture.h"
#include "tests/realview/ORVGameLifeCases.h"
#include "tests/realview/ORVPageDialogCases.h"
#include "tests/realview/ORVPageNavigationCases.h"

namespace orvtest {
namespace {

INSTANTIATE_TEST_SUITE_P(Gtk4, ORVRealGameTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVGameLifeTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVPageNavigationTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVPageDialogTest, ::testing::Values(&gtk4Toolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk4, ORVGtkGameTest, ::testing::Values(&gtk4Toolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
