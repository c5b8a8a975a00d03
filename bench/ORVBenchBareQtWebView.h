// A bare QWebEngineView in a shown window, as the Qt baseline programs make
// it: a page script of its own (Qt's qwebchannel.js and a few lines over it)
// gives the page window.webkit.messageHandlers.orvaneJSBridge_onMessage, whose
// posts reach the given handler through a QWebChannel as the values the page
// posted. Nothing of the engine is involved.
#pragma once

#include <QJsonValue>
#include <QObject>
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
    installBareBridge(view->page(), QStringLiteral("bare-bridge"), bareScript(kBarePostShim), channel,
                      bridge);
    window = showQtWindow(view);
  }

  QWebEngineView* view;  // owned by the window
  QWebChannel channel;
  BareQtBridge bridge;
  std::unique_ptr<QWidget> window;
};

}  // namespace orvbench
