// A game on the Linux desktop: what only WebKitGTK needs
// (tests/gtk/ORVGtkGameCases.h) and the cases every toolkit shares
// (tests/realview/ORVGameCases.cpp, ORVGameLifeCases.cpp), instantiated here
// with GTK.
#include <gtest/gtest.h>

#include "tests/gtk/ORVGtkGameCases.h"
#include "tests/gtk/ORVGtkRealView.h"
#include "tests/realview/ORVGameFixture.h"
#include "tests/realview/ORVGameLifeCases.h"
#include "tests/realview/ORVPageDialogCases.h"
#include "tests/realview/ORVPageNavigationCases.h"

namespace orvtest {
namespace {

INSTANTIATE_TEST_SUITE_P(Gtk, ORVRealGameTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVGameLifeTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVPageNavigationTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVPageDialogTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVGtkGameTest, ::testing::Values(&gtkToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
