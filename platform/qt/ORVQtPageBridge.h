// ORVQtPageBridge: the page bridge (platform/ORVPageBridge.h) in a Qt
// WebEngine page, over QWebChannel.
//
// Chromium has no window.webkit, so the shared bridge scripts make it at the
// creation of every document of the top frame. The bridge's own world is a
// world of the application's, where the web channel's transport is installed
// and no page script reaches: it posts each text to this object over
// QWebChannel at once, as one property write that asks for no answer (the
// transport queues its IPC within the call),
// queueing what comes before the channel is up and delivering in order. The
// frame's origin travels from that world too, where the page cannot change
// what it reads.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringView>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ORVPageBridge.h"

class ORVQtPageBridge : public QObject {
  Q_OBJECT
  // Written from the page over the web channel: the origin's length, a
  // colon, the origin, then the text. Reads as "".
  Q_PROPERTY(QString post READ post WRITE setPost)

 public:
  // What the bridge of a top frame of `origin` sent: records for ORVPageInbox.
  // Both views are of the written text, valid during the call.
  using Post = std::function<void(QStringView origin, QStringView text)>;
  // A new document of the top frame at `url` runs the bridge.
  using DocumentCreated = std::function<void(const std::string& url)>;

  ORVQtPageBridge(Post post, DocumentCreated documentCreated);

  // The name the object has on the web channel.
  static const char kObjectName[];
  // The script of the bridge's own world, for every document of the top frame.
  static QString isolatedWorldScript(const ORVPageBudget& budget);
  // The script of the page's main world, holding `channels` from the start.
  static QString mainWorldScript(const std::vector<std::string>& channels, const ORVPageBudget& budget);

  // What crosses holds no quote or backslash (the channel's JSON reading of
  // a string with escapes is slow): U+007F and "q", "b" or "d" stand for a
  // quote, a backslash and U+007F. The UTF-16 units of `text` once spelled back.
  static qsizetype spelledUnits(QStringView text);
  // Spells the UTF-8 text back in place and answers it; a mark without a
  // letter it knows ends the text there.
  static std::string_view respell(QByteArray& utf8);

  QString post() const;
  void setPost(const QString& written);

 public slots:
  // Called from the page over the web channel.
  void documentCreated(const QString& url);

 private:
  Post post_;
  DocumentCreated documentCreated_;
};
