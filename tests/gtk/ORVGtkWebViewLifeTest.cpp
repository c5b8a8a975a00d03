// The GTK web view's life: what only WebKitGTK does (tests/gtk/ORVGtkViewCases.h:
// a certificate error a handler of the host's takes, the web process ended
// through WebKit's own call, the web process's responsiveness, developer
// extras, the GObject signals a web view leaves behind) and the cases every
// toolkit shares (tests/realview/ORVWebViewLifeCases.cpp), instantiated here
// with GTK.
#include <gtest/gtest.h>

#include "tests/gtk/ORVGtkRealView.h"
#include "tests/gtk/ORVGtkViewCases.h"
#include "tests/realview/ORVWebViewLifeFixture.h"

namespace orvtest {
namespace {

INSTANTIATE_TEST_SUITE_P(Gtk, ORVWebViewLifeTest, ::testing::Values(&gtkToolkit()), toolkitName);
INSTANTIATE_TEST_SUITE_P(Gtk, ORVGtkWebViewLifeTest, ::testing::Values(&gtkToolkit()), toolkitName);

}  // namespace
}  // namespace orvtest
