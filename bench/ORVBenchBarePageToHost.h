// The page -> host Qt baselines' one body: a bare Qt WebEngine program loads
// the benchmark page from the reference service and asks it for the same
// messages as the engine's program (--count, --size); the host does what it
// needs of each message and no more: it reads the key as text and the object
// as compact JSON text, and counts the messages of the benchmark's key. The
// clock runs from the ask until the host has had every one. The figure is
// messages per second. Each baseline brings its view: how messages cross.
#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <cstdio>

#include "bench/ORVBenchPage.h"
#include "bench/ORVBenchQt.h"
#include "bench/ORVBenchSupport.h"

namespace orvbench {

// What the host has had of the page's messages.
struct BareMessageCounts {
  long messages = 0;  // of any key, the page's "ready" included
  long benchMessages = 0;
  size_t jsonBytes = 0;

  // Takes one message as the page posted it.
  void take(const QJsonValue& body) {
    if (!body.isObject()) return;
    const QJsonObject message = body.toObject();
    const QJsonValue key = message.value(QLatin1String("key"));
    const QJsonValue object = message.value(QLatin1String("jsonObject"));
    if (!key.isString() || !object.isObject()) return;
    const QByteArray json = QJsonDocument(object.toObject()).toJson(QJsonDocument::Compact);
    jsonBytes += static_cast<size_t>(json.size());
    ++messages;
    if (key.toString() == QLatin1String("bench")) ++benchMessages;
  }
};

inline BareMessageCounts gBareCounts;

// The program over `View` (a bare view whose handler feeds gBareCounts), made
// with `handler` once the application is up.
template <class View, class Handler>
int runBarePageToHost(int argc, char** argv, Handler handler) {
  Options options = parseOptions(argc, argv, 20000, 200);
  auto app = startQtOrSkip(argc, argv);
  auto service = startService();
  View bare(handler);
  bare.view->load(QUrl(QString::fromStdString(service->origin() + "/games/bench/index.html")));
  runQtUntil([] { return gBareCounts.messages > 0; }, "the page's ready message");

  const long count = postCount(options);
  QString script = QString::fromStdString(postScript(count, options.size));
  double start = now();
  bare.view->page()->runJavaScript(script);
  runQtUntil([&] { return gBareCounts.benchMessages >= count; }, "every message of the page");
  double elapsed = now() - start;

  bare.window.reset();
  if (gBareCounts.benchMessages != count) {
    std::fprintf(stderr, "the handler had %ld messages of %ld\n", gBareCounts.benchMessages, count);
    return 1;
  }
  reportFigure(static_cast<double>(count) / elapsed);
  return 0;
}

}  // namespace orvbench
