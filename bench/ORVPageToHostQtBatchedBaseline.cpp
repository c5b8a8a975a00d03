// page -> host, the batched Qt baseline ("QWebChannel, batched"): a bare Qt
// WebEngine program loads the same benchmark page from the same service and
// asks it for the same messages (--count, --size). Its page shim joins the
// posts of one task into one array text (ORVBenchBareQtBatchedWebView.h);
// the host parses each batch once and does what it needs of each message and
// no more: it reads the key as text and the object as compact JSON text, and
// counts the messages of the benchmark's key. The clock runs from the ask
// until the host has had every one. The figure is messages per second. Needs
// a display.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "bench/ORVBenchBareQtBatchedWebView.h"
#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;  // of any key, the page's "ready" included
long gBenchMessages = 0;
size_t gJsonBytes = 0;

void onBatch(const QString& batch) {
  const QJsonDocument document = QJsonDocument::fromJson(batch.toUtf8());
  if (!document.isArray()) return;
  const QJsonArray messages = document.array();
  for (const QJsonValue& body : messages) {
    if (!body.isObject()) continue;
    const QJsonObject message = body.toObject();
    const QJsonValue key = message.value(QLatin1String("key"));
    const QJsonValue object = message.value(QLatin1String("jsonObject"));
    if (!key.isString() || !object.isObject()) continue;
    const QByteArray json = QJsonDocument(object.toObject()).toJson(QJsonDocument::Compact);
    gJsonBytes += static_cast<size_t>(json.size());
    ++gMessages;
    if (key.toString() == QLatin1String("bench")) ++gBenchMessages;
  }
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 20000, 200);
  auto app = orvbench::startQtOrSkip(argc, argv);
  auto service = orvbench::startService();
  orvbench::BareQtBatchedWebView bare(onBatch);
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
