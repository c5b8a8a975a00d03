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
  // Each text is written to the object's "post" property: one message over
  // the channel, which asks for no answer (a method call would get one).
  var origin = location.origin, href = location.href, queue = [], bridge = null;
  var from = origin.length + ':' + origin;
  function send(text) { if (bridge) bridge.post = from + text; else queue.push(text); }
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
      for (var i = 0; i < queue.length; i++) object.post = from + queue[i];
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
  return QString::fromStdString(orv::pageBridgeMainWorldScript(channels, budget, false));
}

QString ORVQtPageBridge::post() const { return QString(); }

void ORVQtPageBridge::setPost(const QString& written) {
  // The origin's length, a colon, the origin, then the text.
  const qsizetype colon = written.indexOf(QLatin1Char(':'));
  if (colon <= 0 || colon > 10 || !post_) return;
  bool ok = false;
  const QStringView view(written);
  const qsizetype length = view.left(colon).toLongLong(&ok);
  if (!ok || length < 0 || length > written.size() - colon - 1) return;
  post_(view.mid(colon + 1, length), view.mid(colon + 1 + length));
}

void ORVQtPageBridge::documentCreated(const QString& url) {
  if (documentCreated_) documentCreated_(url.toStdString());
}
