// page -> host, the Qt baseline (ORVBenchBarePageToHost.h): each message
// reaches the host through a QWebChannel call of its own. Needs a display.
#include "bench/ORVBenchBarePageToHost.h"
#include "bench/ORVBenchBareQtWebView.h"

int main(int argc, char** argv) {
  return orvbench::runBarePageToHost<orvbench::BareQtWebView>(
      argc, argv, [](const QJsonValue& body) { orvbench::gBareCounts.take(body); });
}
