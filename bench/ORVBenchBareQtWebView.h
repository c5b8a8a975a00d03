// A bare QWebEngineView in a shown window, as the Qt baseline programs make
// it: a page script of its own (Qt's qwebchannel.js and a few lines over it)
// gives the page window.webkit.messageHandlers.orvaneJSBridge_onMessage, whose
// posts reach the given handler through a QWebChannel as the values the page
// posted. Nothing of the engine is involved.
#pragma once

#include <QFile>
#include <QJsonValue>
#include <QObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "bench/ORVBenchQt.h"

namespace orvbench {

// The object the page's posts call, one call a message.
class BareQtBridge : public QObject {
  Q_OBJECT

 public:
  explicit BareQtBridge(std::function<void(const QJsonValue&)> onMessage)
      : onMessage_(std::move(onMessage)) {}
  Q_INVOKABLE void post(const QJsonValue& body) { onMessage_(body); }

 private:
  std::function<void(const QJsonValue&)> onMessage_;
};

struct BareQtWebView {
  explicit BareQtWebView(std::function<void(const QJsonValue&)> onMessage)
      : view(new QWebEngineView), bridge(std::move(onMessage)) {
    QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!library.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "Qt's qwebchannel.js cannot be read\n");
      std::exit(1);
    }
    // The page's posts before the channel is up wait in a queue of their own.
    QString source = QString::fromUtf8(library.readAll()) + QStringLiteral(R"JS(
(function () {
  var queue = [], bridge = null;
  var handler = {postMessage: function (body) { if (bridge) bridge.post(body); else queue.push(body); }};
  window.webkit = {messageHandlers: {orvaneJSBridge_onMessage: handler}};
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    queue.forEach(function (body) { bridge.post(body); });
    queue = [];
  });
})();
)JS");
    QWebEngineScript script;
    script.setName(QStringLiteral("bare-bridge"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    view->page()->scripts().insert(script);
    channel.registerObject(QStringLiteral("bridge"), &bridge);
    view->page()->setWebChannel(&channel);
    window = showQtWindow(view);
  }

  QWebEngineView* view;  // owned by the window
  QWebChannel channel;
  BareQtBridge bridge;
  std::unique_ptr<QWidget> window;
};

}  // namespace orvbench
