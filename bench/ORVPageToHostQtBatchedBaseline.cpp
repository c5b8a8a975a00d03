// page -> host, the batched Qt baseline ("QWebChannel, batched",
// ORVBenchBarePageToHost.h): its page shim joins the posts of one task into
// one array text (ORVBenchBareQtBatchedWebView.h), and the host parses each
// batch once. Needs a display.
#include <QJsonArray>
#include <QJsonDocument>

#include "bench/ORVBenchBarePageToHost.h"
#include "bench/ORVBenchBareQtBatchedWebView.h"

int main(int argc, char** argv) {
  return orvbench::runBarePageToHost<orvbench::BareQtBatchedWebView>(argc, argv, [](const QString& batch) {
    const QJsonDocument document = QJsonDocument::fromJson(batch.toUtf8());
    if (!document.isArray()) return;
    const QJsonArray messages = document.array();
    for (const QJsonValue& body : messages) orvbench::gBareCounts.take(body);
  });
}
