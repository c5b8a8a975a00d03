// page -> host, the Qt baseline: a bare Qt WebEngine program loads the same
// benchmark page from the same service and asks it for the same messages
// (--count, --size). Each message reaches the host through a QWebChannel, and
// the host does what it needs of each and no more: it reads the key as text
// and the object as compact JSON text, and counts the messages of the
// benchmark's key. The clock runs from the ask until the host has had every
// one. The figure is messages per second. Needs a display.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "bench/ORVBenchBareQtWebView.h"
#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;  // of any key, the page's "ready" included
long gBenchMessages = 0;
size_t gJsonBytes = 0;

void onMessage(const QJsonValue& body) {
  if (!body.isObject()) return;
  QJsonObject message = body.toObject();
  QJsonValue key = message.value(QStringLiteral("key"));
  QJsonValue object = message.value(QStringLiteral("jsonObject"));
  if (!key.isString() || !object.isObject()) return;
  QByteArray json = QJsonDocument(object.toObject()).toJson(QJsonDocument::Compact);
  gJsonBytes += static_cast<size_t>(json.size());
  ++gMessages;
  if (key.toString() == QLatin1String("bench")) ++gBenchMessages;
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 20000, 200);
  auto app = orvbench::startQtOrSkip(argc, argv);
  auto service = orvbench::startService();
  orvbench::BareQtWebView bare(onMessage);
  bare.view->load(QUrl(QString::fromStdString(service->origin() + "/games/bench/index.html")));
  orvbench::runQtUntil([] { return gMessages > 0; }, "the page's ready message");

  const long count = orvbench::postCount(options);
  QString script = QString::fromStdString(orvbench::postScript(count, options.size));
  double start = orvbench::now();
  bare.view->page()->runJavaScript(script);
  orvbench::runQtUntil([&] { return gBenchMessages >= count; }, "every message of the page");
  double elapsed = orvbench::now() - start;

  bare.window.reset();
  if (gBenchMessages != count) {
    std::fprintf(stderr, "the handler had %ld messages of %ld\n", gBenchMessages, count);
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
