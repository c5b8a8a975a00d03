// ORVQtPageBridge: window.webkit.messageHandlers in a Qt WebEngine page, over
// QWebChannel.
//
// Chromium has no such object, so two scripts make it at the creation of
// every document of the top frame, before the page's own scripts, and never
// in its frames. One runs in the page's main world: it holds the channels'
// objects, reads what the page posts (ORVQtScriptValue.h) and hands the text
// on. The other runs in a world of its own, where the web channel's
// transport is installed and no page script reaches: it takes the text and
// posts it to this object over QWebChannel, queueing what comes before the
// channel is up and delivering in order. What the page posts within one task
// crosses as one batch, one channel call, and is told here one post at a time. The two worlds meet through a
// DOM node that both take before the page's scripts run and that no page script can find. The frame's origin
// travels from that world too, where the page cannot change what it reads.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

class ORVQtPageBridge : public QObject {
  Q_OBJECT

 public:
  // What the page posted to `channel` from a top frame of `origin`: its tagged
  // text, or "" for undefined.
  using Post =
      std::function<void(const std::string& channel, const std::string& origin, const std::string& body)>;
  // A new document of the top frame at `url` runs the bridge.
  using DocumentCreated = std::function<void(const std::string& url)>;

  ORVQtPageBridge(Post post, DocumentCreated documentCreated);

  // The name the object has on the web channel.
  static const char kObjectName[];
  // The script of the bridge's own world, for every document of the top frame.
  static QString isolatedWorldScript();
  // The script of the page's main world, holding `channels` from the start.
  static QString mainWorldScript(const std::vector<std::string>& channels);
  // Run in the bridge's own world: adds `channel` to the document shown.
  static QString addChannelScript(const std::string& channel);

 public slots:
  // Called from the page over the web channel: the posts of `batch`, each the
  // channel's name and the tagged text, each its length in UTF-16 units, a
  // colon and the text. A text that is not such a batch ends where it breaks
  // (nothing in the page can make one).
  void post(const QString& origin, const QString& batch);
  void documentCreated(const QString& url);

 private:
  Post post_;
  DocumentCreated documentCreated_;
};
