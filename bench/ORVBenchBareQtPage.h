// What the bare Qt baselines' views share: the page script that gives a page
// window.webkit.messageHandlers.orvaneJSBridge_onMessage over a QWebChannel
// (Qt's qwebchannel.js and a shim of a few lines over it), and its
// installation in a page. Nothing of the engine is involved.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cstdio>
#include <cstdlib>

namespace orvbench {

// The page script of a bare view: Qt's qwebchannel.js, then `shim`, the few
// lines that give the page its message handler over the channel.
inline QString bareScript(const char* shim) {
  QFile library(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!library.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "Qt's qwebchannel.js cannot be read\n");
    std::exit(1);
  }
  return QString::fromUtf8(library.readAll()) + QString::fromUtf8(shim);
}

// The shim of one channel call a post. The page's posts before the channel
// is up wait in a queue of their own.
inline constexpr char kBarePostShim[] = R"JS(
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
)JS";

// Gives `page` the script `source` (named `name`), run in its main frame as
// each document is made, and `bridge` as the channel's object "bridge".
inline void installBareBridge(QWebEnginePage* page, const QString& name, const QString& source,
                              QWebChannel& channel, QObject& bridge) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  page->scripts().insert(script);
  channel.registerObject(QStringLiteral("bridge"), &bridge);
  page->setWebChannel(&channel);
}

}  // namespace orvbench
