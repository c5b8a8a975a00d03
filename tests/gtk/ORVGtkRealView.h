// The GTK backend as the toolkit of the shared real-view cases (tests/realview):
// a GTK window, the GLib main loop, WebKit's web processes, GObject finalization.
#pragma once

#include "tests/realview/ORVRealViewToolkit.h"

namespace orvtest {

const ORVRealViewToolkit& gtkToolkit();

}  // namespace orvtest
