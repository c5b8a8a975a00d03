// The Qt backend as the toolkit of the shared real-view cases (tests/realview):
// a Qt window, Qt's event loop, Chromium's render processes, QObject deletion.
#pragma once

#include "tests/realview/ORVRealViewToolkit.h"

namespace orvtest {

const ORVRealViewToolkit& qtToolkit();

}  // namespace orvtest
