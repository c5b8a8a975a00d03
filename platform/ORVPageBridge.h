// ORVPageBridge: the page-side bridge every web engine backend installs, so
// that window.webkit.messageHandlers.<name>.postMessage reads, bounds and
// carries a page's posts alike on every engine.
//
// Two scripts run at the creation of every document of the top frame, before
// the page's own scripts, and never in its frames. One runs in the page's
// main world: it holds the channels' objects, reads what the page posts into
// tagged text (ORVPageScriptValue.h), refuses a message larger than the
// largest a page may post, and hands each post on at once. The other runs in
// a world of the backend's own, which no page script reaches: it keeps the
// count of what is in flight towards the host (posted, not yet handled),
// drops what goes beyond it (and tells the host how many, at most once a
// second), and gives the rest to the backend's transport at once, inside the
// page's postMessage call, so that a post reaches the host even when the task
// that made it never ends. postMessage answers whether the post is on its way
// (WebKit's own answers nothing): a page that gets false may wait and post again. The host tells that world
// what it has handled (handledScript). The two worlds meet through a comment node that both take before the
// page's scripts run and that no page script can find.
//
// What crosses is text: records, each a kind letter and two parts, each part
// its length in UTF-16 units, a colon and its text. "p" is a post (the
// channel's name, the tagged text or "" for undefined), "r" a refused post
// (the channel's name, its size in bytes), "d" a count of dropped posts ("",
// the count). ORVPageInbox reads them on the host's side.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ORVPageBudget {
  int64_t messageBytes;      // the largest message, in UTF-8 bytes of its tagged text
  int64_t bytesInFlight;     // what may be in flight, in UTF-16 units of the records
  int64_t messagesInFlight;  // how many records may be in flight
  // The budget of ORVSettings now.
  static ORVPageBudget fromSettings();
};

namespace orv {

// The script of the page's main world, holding `channels` from the start.
// With `replaceablePostMessage` a page may assign its own function to a
// handler's postMessage, as on WebKit's native handlers; else the handlers
// are frozen.
std::string pageBridgeMainWorldScript(const std::vector<std::string>& channels, const ORVPageBudget& budget,
                                      bool replaceablePostMessage);

// The script of the bridge's own world. `transport` is JavaScript source run
// first in that world; it defines `function send(text)` that hands one text
// to the host now (or queues it in order while the host's end is not up).
std::string pageBridgeIsolatedWorldScript(const std::string& transport, const ORVPageBudget& budget);

// Run in the bridge's own world: adds `channel` to the document shown.
std::string pageBridgeAddChannelScript(const std::string& channel);

// Run in the bridge's own world: the host has handled `records` more of the
// records it received, in order.
std::string pageBridgeHandledScript(uint64_t records);

}  // namespace orv
