// host -> page, the Qt baseline: a bare Qt WebEngine program runs the same N
// script texts the engine builds (window.notifyMessage("BENCH_TICK",{...}))
// with QWebEnginePage::runJavaScript and a completion each, and waits for the
// page's count, which comes back through a QWebChannel. The figure is scripts
// per second. Needs a display.
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <string>
#include <vector>

#include "bench/ORVBenchBareQtWebView.h"
#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchSupport.h"

namespace {

long gMessages = 0;
QJsonObject gLastMessage;
long gEvaluated = 0;

void onMessage(const QJsonValue& body) {
  gLastMessage = body.toObject();
  ++gMessages;
}

}  // namespace

int main(int argc, char** argv) {
  orvbench::Options options = orvbench::parseOptions(argc, argv, 5000, 100);
  auto app = orvbench::startQtOrSkip(argc, argv);
  auto service = orvbench::startService();
  orvbench::BareQtWebView bare(onMessage);
  QWebEnginePage* page = bare.view->page();
  page->load(QUrl(QString::fromStdString(service->origin() + "/games/bench/index.html")));
  orvbench::runQtUntil([] { return gMessages > 0; }, "the page's ready message");

  const long count = options.count;
  const long before = gMessages;
  std::vector<QString> scripts;
  for (long i = 0; i < count; ++i) {
    scripts.push_back(
        QString::fromStdString("window.notifyMessage(\"BENCH_TICK\"," + orvbench::tickArgs(i, count) + ")"));
  }
  double start = orvbench::now();
  for (const QString& script : scripts) {
    page->runJavaScript(script, [](const QVariant&) { ++gEvaluated; });
  }
  orvbench::runQtUntil([&] { return gMessages > before; }, "the page's count");
  double elapsed = orvbench::now() - start;

  bare.window.reset();
  const QByteArray expected = "{\"count\":" + QByteArray::number(static_cast<qlonglong>(count)) + "}";
  QByteArray object = QJsonDocument(gLastMessage.value(QStringLiteral("jsonObject")).toObject())
                          .toJson(QJsonDocument::Compact);
  if (gLastMessage.value(QStringLiteral("key")).toString() != QLatin1String("count") || object != expected) {
    std::fprintf(stderr, "the page posted %s, not %s\n", object.constData(), expected.constData());
    return 1;
  }
  orvbench::reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}
