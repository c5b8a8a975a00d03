// ORVQtPageBridge: the page bridge's transport over the web channel, and the
// web channel object it posts to.
#include "platform/qt/ORVQtPageBridge.h"

#include <QFile>
#include <cstring>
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
  // The channel writes its message as JSON, and Qt's reading of a JSON
  // string that holds escapes goes a character at a time: the text crosses
  // with no quote or backslash. U+007F and a letter stand for each ("q",
  // "b") and for itself ("d"); the host spells them back.
  var special = /[\x7f"\\]/, specials = /[\x7f"\\]/g;
  function spelled(c) { return c === '"' ? '\x7fq' : c === '\\' ? '\x7fb' : '\x7fd'; }
  function plain(text) { return special.test(text) ? text.replace(specials, spelled) : text; }
  function send(text) { if (bridge) bridge.post = from + plain(text); else queue.push(text); }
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
      for (var i = 0; i < queue.length; i++) object.post = from + plain(queue[i]);
      queue = null;
      bridge = object;
    });
  }
  connect(0);
)JS";

// Answers an empty text when Qt's resource cannot be opened; the transport's script is still put
// together then, without the library in front.
QString webChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

}  // namespace

// ORVQtWebView registers the object under this name and the transport looks it up by it in
// channel.objects. Were the two to differ, connect() would find no object and the texts would stay
// in the page's queue.
const char ORVQtPageBridge::kObjectName[] = "orvanePageBridge";

ORVQtPageBridge::ORVQtPageBridge(Post post, DocumentCreated documentCreated)
    : post_(std::move(post)), documentCreated_(std::move(documentCreated)) {}

QString ORVQtPageBridge::isolatedWorldScript(const ORVPageBudget& budget) {
  static const std::string library = webChannelLibrary().toStdString();
  // The order matters: the transport ends by calling connect(0), which needs QWebChannel and
  // OBJECT_NAME defined by then. The JSON dump gives the name as a quoted script literal.
  const std::string transport =
      library + "\nvar OBJECT_NAME = " + nlohmann::json(kObjectName).dump() + ";\n" + kTransport;
  return QString::fromStdString(orv::pageBridgeIsolatedWorldScript(transport, budget));
}

QString ORVQtPageBridge::mainWorldScript(const std::vector<std::string>& channels,
                                         const ORVPageBudget& budget) {
  return QString::fromStdString(orv::pageBridgeMainWorldScript(channels, budget, false));
}

// The property holds no state: setPost() hands each written text on at once and keeps nothing to
// read back.
QString ORVQtPageBridge::post() const { return QString(); }

void ORVQtPageBridge::setPost(const QString& written) {
  // The origin's length, a colon, the origin, then the text.
  const qsizetype colon = written.indexOf(QLatin1Char(':'));
  // Refuses a text that has no colon, starts with one, or has more than ten characters before it.
  if (colon <= 0 || colon > 10 || !post_) return;
  bool ok = false;
  const QStringView view(written);
  const qsizetype length = view.left(colon).toLongLong(&ok);
  if (!ok || length < 0 || length > written.size() - colon - 1) return;
  post_(view.mid(colon + 1, length), view.mid(colon + 1 + length));
}

// Each mark crosses as two units and spells back to one, so one is taken off per U+007F: a,
// U+007F, q, b is 4 units and counts 3. The letters are not checked.
qsizetype ORVQtPageBridge::spelledUnits(QStringView text) { return text.size() - text.count(QChar(0x7f)); }

// Works on bytes, since 0x7F never occurs inside a longer UTF-8 sequence. Two bytes become one, so
// `out` never passes `in` and the buffer suffices. The answer is a view into `utf8`, whose own
// size stays as it was: it holds only while the array lives unchanged.
std::string_view ORVQtPageBridge::respell(QByteArray& utf8) {
  char* const begin = utf8.data();
  const size_t size = static_cast<size_t>(utf8.size());
  char* mark = static_cast<char*>(std::memchr(begin, 0x7f, size));
  if (!mark) return std::string_view(begin, size);
  char* out = mark;
  const char* in = mark;
  const char* const end = begin + size;
  while (in < end) {
    const char* next = static_cast<const char*>(std::memchr(in, 0x7f, static_cast<size_t>(end - in)));
    const char* runEnd = next ? next : end;
    // The ranges may overlap once a mark has been shortened, hence memmove. In the first round
    // `in` stands on a mark and the run is empty.
    std::memmove(out, in, static_cast<size_t>(runEnd - in));
    out += runEnd - in;
    if (!next) break;
    // A mark without its letter, or with another, ends the text there.
    if (next + 1 >= end) break;
    const char letter = next[1];
    if (letter == 'q') {
      *out++ = '"';
    } else if (letter == 'b') {
      *out++ = '\\';
    } else if (letter == 'd') {
      *out++ = '\x7f';
    } else {
      break;
    }
    in = next + 2;
  }
  return std::string_view(begin, static_cast<size_t>(out - begin));
}

// The transport calls this before it writes the queued texts, so the host hears of a document
// ahead of its first messages.
void ORVQtPageBridge::documentCreated(const QString& url) {
  if (documentCreated_) documentCreated_(url.toStdString());
}
