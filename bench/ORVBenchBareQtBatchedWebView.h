// A bare QWebEngineView in a shown window, as a Qt user who batches writes
// it: a page shim of its own (Qt's qwebchannel.js and a few lines over it)
// gives the page window.webkit.messageHandlers.orvaneJSBridge_onMessage,
// whose postMessage writes the value as JSON text at once (so later changes
// of the page's object do not show) and joins the texts of one task into one
// array text, sent as one QWebChannel call when the task's script is done (a
// microtask), or sooner once the batch holds 1 MiB. The host gets each batch
// as one text. Nothing of the engine is involved.
#pragma once

#include <QObject>
#include <QString>
#include <QWebChannel>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "bench/ORVBenchBareQtPage.h"
#include "bench/ORVBenchQt.h"

namespace orvbench {

// The object the page's batches call, one call a batch.
class BareQtBatchBridge : public QObject {
  Q_OBJECT

 public:
  explicit BareQtBatchBridge(std::function<void(const QString&)> onBatch) : onBatch_(std::move(onBatch)) {}
  Q_INVOKABLE void postBatch(const QString& batch) { onBatch_(batch); }

 private:
  std::function<void(const QString&)> onBatch_;
};

struct BareQtBatchedWebView {
  explicit BareQtBatchedWebView(std::function<void(const QString&)> onBatch)
      : view(new QWebEngineView), bridge(std::move(onBatch)) {
    // Batches made before the channel is up wait in a queue of their own.
    static constexpr char kShim[] = R"JS(
(function () {
  var maxBatch = 1 << 20, texts = [], units = 0, due = false, bridge = null, queue = [];
  function flush() {
    due = false;
    if (texts.length === 0) return;
    var batch = '[' + texts.join(',') + ']';
    texts = [];
    units = 0;
    if (bridge) bridge.postBatch(batch); else queue.push(batch);
  }
  var handler = {postMessage: function (body) {
    var text = JSON.stringify(body);
    if (text === undefined) text = 'null';
    if (texts.length > 0 && units + text.length > maxBatch) flush();
    texts.push(text);
    units += text.length + 1;
    if (!due) { due = true; queueMicrotask(flush); }
  }};
  window.webkit = {messageHandlers: {orvaneJSBridge_onMessage: handler}};
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    queue.forEach(function (batch) { bridge.postBatch(batch); });
    queue = [];
  });
})();
)JS";
    installBareBridge(view->page(), QStringLiteral("bare-batched-bridge"), bareScript(kShim), channel,
                      bridge);
    window = showQtWindow(view);
  }

  QWebEngineView* view;  // owned by the window
  QWebChannel channel;
  BareQtBatchBridge bridge;
  std::unique_ptr<QWidget> window;
};

}  // namespace orvbench
