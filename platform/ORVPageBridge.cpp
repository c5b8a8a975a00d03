// ORVPageBridge: the page's two bridge scripts, shared by every web engine.
#include "platform/ORVPageBridge.h"

#include <nlohmann/json.hpp>

#include "orvane/ORVSettings.h"
#include "platform/ORVPageScriptValue.h"

namespace orv {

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

// The main world's part. The channels cannot be taken away by the page; a
// handler's postMessage can be replaced where the backend keeps WebKit's own
// handlers' ways (REPLACEABLE; what replaces it reaches nobody), else the
// handlers are frozen. postMessage reads the value on the spot, as WebKit's
// does. A message
// larger than the budget's is refused here, before anything of it crosses;
// every post crosses to the bridge's world within the call, in order.
constexpr const char kMainWorld[] = R"JS(
  'use strict';
  var apply = Reflect.apply, defineProperty = Object.defineProperty, freeze = Object.freeze;
  var hasOwn = Object.prototype.hasOwnProperty, EventType = Event, TypeErrorType = TypeError;
  var charCodeAt = String.prototype.charCodeAt;
  var dataOf = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data');
  var getData = dataOf.get, setData = dataOf.set, dispatchEvent = EventTarget.prototype.dispatchEvent;
  var maxBytes = BUDGET.messageBytes, maxEarly = BUDGET.messagesInFlight;
  var port = meet();
  var handlers = {};
  // The bridge's world takes posts once its listener is up: at once when it
  // ran first (it made the node this world took out), else at its word. What
  // comes before waits here in order, within the budget's count.
  var ready = port.parentNode === null, early = [], earlyDropped = 0;
  // Whether the bridge's world took the text: it empties the node when it drops it.
  function crossText(text) {
    apply(setData, port, [text]);
    apply(dispatchEvent, port, [new EventType('orvane-post')]);
    var taken = apply(getData, port, []) !== '';
    apply(setData, port, ['']);
    return taken;
  }
  port.addEventListener('orvane-ready', function () {
    if (ready) return;
    ready = true;
    for (var i = 0; i < early.length; i++) crossText(early[i]);
    early = null;
    if (earlyDropped) {
      apply(setData, port, ['' + earlyDropped]);
      apply(dispatchEvent, port, [new EventType('orvane-dropped')]);
      apply(setData, port, ['']);
    }
  });
  // The UTF-8 size of `text` (well-formed: the reader left no lone
  // surrogate), counted only where its length does not settle it.
  function bytesOf(text) {
    var n = text.length;
    if (n > maxBytes || n * 3 <= maxBytes) return n > maxBytes ? n : 0;
    var bytes = 0;
    for (var i = 0; i < n; i++) {
      var c = apply(charCodeAt, text, [i]);
      bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c >= 0xd800 && c <= 0xdfff ? 2 : 3;
    }
    return bytes;
  }
  function cross(kind, first, second) {
    var text = kind + first.length + ':' + first + second.length + ':' + second;
    if (ready) return crossText(text);
    if (early.length < maxEarly) { early.push(text); return true; }
    earlyDropped++;
    return false;
  }
  function addChannel(name) {
    if (typeof name !== 'string' || apply(hasOwn, handlers, [name])) return;
    var handler = {};
    defineProperty(handler, 'postMessage', {value: function postMessage(body) {
      if (arguments.length < 1) throw new TypeErrorType('Not enough arguments');
      // What WebKit cannot copy (a function, a symbol, a node, a getter
      // that throws) is not posted, and nothing is thrown into the page.
      // The answer says whether the post is on its way: false when it was
      // not posted, refused as too large, or dropped beyond the budget.
      var text;
      try { text = read(body); } catch (e) { return false; }
      if (text === undefined) text = '';
      var size = bytesOf(text);
      if (size > maxBytes) { cross('r', name, '' + size); return false; }
      return cross('p', name, text);
    }, writable: REPLACEABLE, configurable: REPLACEABLE});
    defineProperty(handlers, name, {value: REPLACEABLE ? handler : freeze(handler), enumerable: true});
  }
  for (var i = 0; i < channels.length; i++) addChannel(channels[i]);
  port.addEventListener('orvane-channel', function () { addChannel(apply(getData, port, [])); });
  defineProperty(window, 'webkit', {value: freeze({messageHandlers: handlers})});
)JS";

// The bridge's own world: what is in flight, and the transport behind it.
// Each record admitted takes one place and its length; the host's word that
// it handled records gives them back, oldest first. A record beyond the
// budget is dropped and counted; the count goes to the host at once when the
// last count went a second ago or more, else once that second is up.
constexpr const char kIsolatedWorld[] = R"JS(
  'use strict';
  var port = meet();
  var maxMessages = BUDGET.messagesInFlight, maxBytes = BUDGET.bytesInFlight;
  var sizes = [], head = 0, bytes = 0, dropped = 0, lastCount = -Infinity, countLater = null;
  function reportDropped() {
    var now = Date.now();
    if (now - lastCount >= 1000) {
      lastCount = now;
      var text = '' + dropped;
      dropped = 0;
      send('d0:' + text.length + ':' + text);
    } else if (countLater === null) {
      countLater = setTimeout(function () { countLater = null; if (dropped) reportDropped(); },
                              1000 - (now - lastCount));
    }
  }
  port.addEventListener('orvane-post', function () {
    var text = port.data, inFlight = sizes.length - head;
    if (inFlight >= maxMessages || (inFlight > 0 && bytes + text.length > maxBytes)) {
      dropped++;
      port.data = '';
      reportDropped();
      return;
    }
    sizes.push(text.length);
    bytes += text.length;
    send(text);
  });
  port.addEventListener('orvane-dropped', function () {
    dropped += +port.data || 0;
    if (dropped) reportDropped();
  });
  window.orvaneHandled = function (records) {
    for (; records > 0 && head < sizes.length; records--) bytes -= sizes[head++];
    if (head === sizes.length) { sizes = []; head = 0; }
    else if (head > 1024 && head * 2 > sizes.length) { sizes = sizes.slice(head); head = 0; }
  };
  window.orvaneAddChannel = function (name) {
    port.data = name;
    port.dispatchEvent(new Event('orvane-channel'));
    port.data = '';
  };
  port.dispatchEvent(new Event('orvane-ready'));
)JS";

// `value` as a JavaScript literal (JSON); text that is not UTF-8 gets U+FFFD.
std::string literal(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string budgetLiteral(const ORVPageBudget& budget) {
  return literal({{"messageBytes", budget.messageBytes},
                  {"bytesInFlight", budget.bytesInFlight},
                  {"messagesInFlight", budget.messagesInFlight}});
}

}  // namespace

}  // namespace orv

using namespace orv;

ORVPageBudget ORVPageBudget::fromSettings() {
  return ORVPageBudget{ORVSettings::maxPageMessageBytes(), ORVSettings::maxPageBytesInFlight(),
                       ORVSettings::maxPageMessagesInFlight()};
}

namespace orv {

std::string pageBridgeMainWorldScript(const std::vector<std::string>& channels, const ORVPageBudget& budget,
                                      bool replaceablePostMessage) {
  return std::string("(function (channels) {\n") + kMeet + "var BUDGET = " + budgetLiteral(budget) +
         ";\nvar REPLACEABLE = " + (replaceablePostMessage ? "true" : "false") +
         ";\nvar read = " + kPageValueReaderSource + ";\n" + kMainWorld + "})(" + literal(channels) + ");";
}

std::string pageBridgeIsolatedWorldScript(const std::string& transport, const ORVPageBudget& budget) {
  return std::string("(function () {\n") + kMeet + "var BUDGET = " + budgetLiteral(budget) + ";\n" +
         transport + "\n" + kIsolatedWorld + "})();";
}

std::string pageBridgeAddChannelScript(const std::string& channel) {
  return "if (typeof orvaneAddChannel === 'function') orvaneAddChannel(" + literal(channel) + ");";
}

std::string pageBridgeHandledScript(uint64_t records) {
  return "if (typeof orvaneHandled === 'function') orvaneHandled(" + std::to_string(records) + ");";
}

}  // namespace orv
