// ORVQtPageBridge: the page's two bridge scripts and the web channel object
// they post to.
#include "platform/qt/ORVQtPageBridge.h"

#include <QFile>
#include <QPointer>
#include <QStringView>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/qt/ORVQtScriptValue.h"

namespace {

// Both worlds take the comment node that the first of them puts into the
// document, which holds nothing else yet: the second takes it out again,
// before any page script runs. What crosses between the worlds is its text.
constexpr const char kMeet[] = R"JS(
  function meet() {
    for (var child = document.firstChild; child; child = child.nextSibling) {
      if (child.nodeType === 8 && child.data === 'orvane-bridge') { document.removeChild(child); return child; }
    }
    var node = document.createComment('orvane-bridge');
    document.appendChild(node);
    return node;
  }
)JS";

// The main world's part. The handlers' objects cannot be changed by the page,
// and postMessage reads the value on the spot, as WebKit's does. What the page
// posts within one task crosses to the bridge's world as one text, at the end
// of the task (or sooner once it holds a MiB), in the order posted.
constexpr const char kMainWorld[] = R"JS(
  'use strict';
  var apply = Reflect.apply, defineProperty = Object.defineProperty, freeze = Object.freeze;
  var hasOwn = Object.prototype.hasOwnProperty, EventType = Event, TypeErrorType = TypeError;
  var dataOf = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data');
  var getData = dataOf.get, setData = dataOf.set, dispatchEvent = EventTarget.prototype.dispatchEvent;
  var later = queueMicrotask, batchLimit = 1 << 20;
  var port = meet();
  var handlers = {};
  // Each post: the channel's name and the tagged text ("" for undefined), each
  // its length first.
  var batch = '';
  function send() {
    if (batch === '') return;
    apply(setData, port, [batch]);
    batch = '';
    apply(dispatchEvent, port, [new EventType('orvane-post')]);
    apply(setData, port, ['']);
  }
  function addChannel(name) {
    if (typeof name !== 'string' || apply(hasOwn, handlers, [name])) return;
    var handler = {};
    defineProperty(handler, 'postMessage', {value: function postMessage(body) {
      if (arguments.length < 1) throw new TypeErrorType('Not enough arguments');
      // What WebKit cannot copy (a function, a symbol, a node, a getter
      // that throws) is not posted, and nothing is thrown into the page.
      var text;
      try { text = read(body); } catch (e) { return; }
      if (text === undefined) text = '';
      if (batch === '') later(send);
      batch += name.length + ':' + name + text.length + ':' + text;
      if (batch.length >= batchLimit) send();
    }});
    defineProperty(handlers, name, {value: freeze(handler), enumerable: true});
  }
  for (var i = 0; i < channels.length; i++) addChannel(channels[i]);
  port.addEventListener('orvane-channel', function () { addChannel(apply(getData, port, [])); });
  defineProperty(window, 'webkit', {value: freeze({messageHandlers: handlers})});
)JS";

// The bridge's own world: the web channel and the queue in front of it.
constexpr const char kIsolatedWorld[] = R"JS(
  'use strict';
  var port = meet();
  var origin = location.origin, queue = [], bridge = null;
  // A batch of posts goes on as it came: it is read on the host's side.
  port.addEventListener('orvane-post', function () {
    if (bridge) bridge.post(origin, port.data); else queue.push(port.data);
  });
  window.orvaneAddChannel = function (name) {
    port.data = name;
    port.dispatchEvent(new Event('orvane-channel'));
    port.data = '';
  };
  var href = location.href;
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

// `value` as a JavaScript literal (JSON); text that is not UTF-8 gets U+FFFD.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

QString webChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

const char ORVQtPageBridge::kObjectName[] = "orvanePageBridge";

ORVQtPageBridge::ORVQtPageBridge(Post post, DocumentCreated documentCreated)
    : post_(std::move(post)), documentCreated_(std::move(documentCreated)) {}

QString ORVQtPageBridge::isolatedWorldScript() {
  static const QString script = [] {
    std::string source = "(function () {\n" + webChannelLibrary().toStdString() + "\n" + kMeet +
                         "var OBJECT_NAME = " + nlohmann::json(kObjectName).dump() + ";\n" + kIsolatedWorld +
                         "})();";
    return QString::fromStdString(source);
  }();
  return script;
}

QString ORVQtPageBridge::mainWorldScript(const std::vector<std::string>& channels) {
  std::string source = std::string("(function (channels) {\n") + kMeet +
                       "var read = " + orv::kQtValueReaderSource + ";\n" + kMainWorld + "})(" +
                       literal(channels) + ");";
  return QString::fromStdString(source);
}

QString ORVQtPageBridge::addChannelScript(const std::string& channel) {
  return QString::fromStdString("if (typeof orvaneAddChannel === 'function') orvaneAddChannel(" +
                                literal(channel) + ");");
}

namespace {

// The next length-prefixed part of `batch` from `*at`, which moves past it;
// false when the batch ends or breaks there.
bool nextPart(const QString& batch, qsizetype* at, QStringView* part) {
  const qsizetype colon = batch.indexOf(QLatin1Char(':'), *at);
  if (colon < 0 || colon == *at || colon - *at > 10) return false;
  bool ok = false;
  const qsizetype length = QStringView(batch).mid(*at, colon - *at).toLongLong(&ok);
  if (!ok || length < 0 || length > batch.size() - colon - 1) return false;
  *part = QStringView(batch).mid(colon + 1, length);
  *at = colon + 1 + length;
  return true;
}

}  // namespace

void ORVQtPageBridge::post(const QString& origin, const QString& batch) {
  // A handler may take the web view down, and this object with it: the rest
  // of the batch is then dropped, as later posts are.
  QPointer<ORVQtPageBridge> alive(this);
  Post post = post_;
  if (!post) return;
  const std::string from = origin.toStdString();
  qsizetype at = 0;
  QStringView channel, body;
  while (at < batch.size() && nextPart(batch, &at, &channel) && nextPart(batch, &at, &body)) {
    const QByteArray name = channel.toUtf8(), text = body.toUtf8();
    post(std::string(name.constData(), static_cast<size_t>(name.size())), from,
         std::string(text.constData(), static_cast<size_t>(text.size())));
    if (!alive) return;
  }
}

void ORVQtPageBridge::documentCreated(const QString& url) {
  if (documentCreated_) documentCreated_(url.toStdString());
}
