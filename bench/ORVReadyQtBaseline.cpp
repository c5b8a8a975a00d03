// Time to a ready game, the Qt baseline: a bare Qt WebEngine program with its
// window shown. The clock runs from one signed join POST with libcurl (signed
// as the engine signs, on one easy handle kept for the process), through
// reading "joinUrl" with nlohmann::json, making a QWebEngineView in the window
// with a QWebChannel for the page's posts (the bare page script of
// ORVBenchBareQtPage.h) and loading that address, until the channel has the
// page's "ready" message. --load later and --delay MS as in ORVBenchReady.h
// (a later load makes a new view, as the engine does). The figure is
// milliseconds. Needs a display.
#include <QJsonObject>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineView>
#include <memory>
#include <string>

#include "bench/ORVBenchBareQtPage.h"
#include "bench/ORVBenchBareQtWebView.h"
#include "bench/ORVBenchBareRequest.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchReady.h"

namespace {

long gMessages = 0;
std::string gFirstKey;

void onMessage(const QJsonValue& body) {
  if (gMessages == 0) gFirstKey = body.toObject().value(QStringLiteral("key")).toString().toStdString();
  ++gMessages;
}

// A bare view in `window` whose page's posts reach onMessage.
struct BareView {
  explicit BareView(QWidget* window) : view(new QWebEngineView(window)), bridge(onMessage) {
    orvbench::installBareBridge(view->page(), QStringLiteral("bare-bridge"),
                                orvbench::bareScript(orvbench::kBarePostShim), channel, bridge);
    view->setGeometry(0, 0, 800, 600);
    view->show();
  }
  ~BareView() { delete view; }

  QWebEngineView* view;
  QWebChannel channel;
  orvbench::BareQtBridge bridge;
};

// Joins at `origin` on `easy` and shows the page it names in a new view in
// `window`, until the page's first message.
std::unique_ptr<BareView> joinAndShow(CURL* easy, const std::string& origin, QWidget* window,
                                      long operationId) {
  const std::string joinUrl = orvbench::joinUrlOf(easy, origin, operationId);
  auto bare = std::make_unique<BareView>(window);
  gMessages = 0;
  gFirstKey.clear();
  bare->view->load(QUrl(QString::fromStdString(joinUrl)));
  orvbench::runQtUntil([] { return gMessages > 0; }, "the page's first message");
  if (gFirstKey != "ready") {
    std::fprintf(stderr, "the first message was not the page's ready message: %s\n", gFirstKey.c_str());
    std::exit(1);
  }
  return bare;
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::ReadyOptions options = orvbench::parseReadyOptions(argc, argv);
  auto app = orvbench::startQtOrSkip(argc, argv);
  auto service = orvbench::startDelayedService(options.delayMs);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::unique_ptr<QWidget> window = orvbench::showQtWindow(nullptr);
  orvbench::runQtUntil([&] { return window->isVisible(); }, "the window to be shown");
  CURL* easy = curl_easy_init();

  if (options.later) joinAndShow(easy, service->origin(), window.get(), 1).reset();
  double start = orvbench::now();
  std::unique_ptr<BareView> shown = joinAndShow(easy, service->origin(), window.get(), 2);
  double elapsed = orvbench::now() - start;

  shown.reset();
  window.reset();
  curl_easy_cleanup(easy);
  curl_global_cleanup();
  orvbench::reportFigure(elapsed * 1000.0);
  return 0;
}
