// The Qt toolkit of a build without the Qt backend: there is none to start.
#include "tools/orvane/ORVDemo.h"
#include "tools/orvane/ORVToolkit.h"

std::unique_ptr<ORVToolkit> ORVStartQtToolkit(const std::string&, std::string* error) {
  *error =
      "this orvane was built without the Qt backend (it needs Qt 6 WebEngine, WebChannel and QtKeychain, "
      "and ORVANE_QT_BACKEND on)";
  return nullptr;
}

int ORVRunQtDemoWindow(ORVDemoSession&, ORVMainLoop&, ORVToolkit&, const ORVDemoRun&) { return 2; }
