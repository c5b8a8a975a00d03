// The GTK 4 backend as the toolkit of the shared real-view cases (tests/realview):
// a GTK 4 window, the GLib main loop, WebKit's web processes, GObject finalization.
#pragma once

#include "tests/realview/ORVRealViewToolkit.h"

namespace orvtest {

const ORVRealViewToolkit& gtk4Toolkit();

}  // namespace orvtest
