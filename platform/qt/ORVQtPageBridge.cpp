// ORVQtPageBridge: the page bridge's transport over the web channel, and the
// web channel object it posts to.
#include "platform/qt/ORVQtPageBridge.h"

#include <QFile>
#include <nlohmann/json.hpp>
#include <utility>

namespace {

// The transport in the bridge's own world: the web channel and the queue in
// front of it.
constexpr const char kTransport[] = R"JS(
  var origin = location.origin, href = location.href, queue = [], bridge = null;
  function send(text) { if (bridge) bridge.post(origin, text); else queue.push(text); }
  // A new render process (after one ended) may get the transport a little
  // after the document's start: it is looked for again for ten seconds.
  function connect(attempt) {
    if (typeof qt !== 'object' || !qt.webChannelTransport) {
      if (attempt < 500) setTimeout(function () { connect(attempt + 1); }, 20);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var object = channel.objects[OBJECT_NAME];
      if (!object) return;
      object.documentCreated(href);
      for (var i = 0; i < queue.length; i++) object.post(origin, queue[i]);
      queue = null;
      bridge = object;
    });
  }
  connect(0);
)JS";

QString webChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

const char ORVQtPageBridge::kObjectName[] = "orvanePageBridge";

ORVQtPageBridge::ORVQtPageBridge(Post post, DocumentCreated documentCreated)
    : post_(std::move(post)), documentCreated_(std::move(documentCreated)) {}

QString ORVQtPageBridge::isolatedWorldScript(const orv::ORVPageBudget& budget) {
  static const std::string library = webChannelLibrary().toStdString();
  const std::string transport =
      library + "\nvar OBJECT_NAME = " + nlohmann::json(kObjectName).dump() + ";\n" + kTransport;
  return QString::fromStdString(orv::pageBridgeIsolatedWorldScript(transport, budget));
}

QString ORVQtPageBridge::mainWorldScript(const std::vector<std::string>& channels,
                                         const orv::ORVPageBudget& budget) {
  return QString::fromStdString(orv::pageBridgeMainWorldScript(channels, budget));
}

void ORVQtPageBridge::post(const QString& origin, const QString& text) {
  if (post_) post_(origin, text);
}

void ORVQtPageBridge::documentCreated(const QString& url) {
  if (documentCreated_) documentCreated_(url.toStdString());
}
