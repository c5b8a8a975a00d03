// Memory of one game shown, the Qt baseline: a bare Qt WebEngine program shows
// the same benchmark page (the address a join at the same service names) in a
// QWebEngineView in a window, with a QWebChannel for its messages, hears its
// first message and, after the same settling time, reports its memory in
// MiB: resident (VmRSS) or private (--report private, ORVBenchMemory.h).
// Chromium's render process is not counted, alike for both sides. Needs a
// display.
#include <QUrl>
#include <string>

#include "bench/ORVBenchBareQtWebView.h"
#include "bench/ORVBenchMemory.h"
#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;

void onMessage(const QJsonValue&) { ++gMessages; }

}  // namespace

int main(int argc, char** argv) {
  orvbench::MemoryOptions memory = orvbench::parseMemoryOptions(argc, argv);
  auto app = orvbench::startQtOrSkip(argc, argv);
  auto service = orvbench::startService();
  orvbench::BareQtWebView bare(onMessage);
  std::string address = service->origin() + "/games/" + orvbench::kGameId +
                        "/index.html?appId=" + orvbench::kAppId + "&roomId=" + orvbench::kRoomId +
                        "&userId=" + orvbench::kUserId + "&role=" + orvbench::kRole +
                        "&language=" + orvbench::kLanguage;
  bare.view->load(QUrl(QString::fromStdString(address)));
  orvbench::runQtUntil([] { return gMessages > 0; }, "the page's ready message");
  orvbench::runQtFor(1.0);
  double figure = orvbench::memoryFigure(memory);

  bare.window.reset();
  orvbench::reportFigure(figure);
  return 0;
}
