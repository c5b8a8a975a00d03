/*
 * The stand-in host's page script (stand-in.html). It loads the game into its
 * frame with "orvaneStandIn" in the address, which tells the game's
 * orvane-bridge.js to talk to this page: the page's posts and its ready come up
 * as window messages, and the options, gifts and comments go down. Like the
 * host, it checks each message (a string key, a plain-object payload) and holds
 * what it sends until the page said ready. The page's console warnings and
 * errors and its uncaught errors are listed too.
 *
 * window.OrvaneStandIn.entries lists everything that happened, in order, as
 * {from: 'page' | 'stand-in', kind, body}; onEntry, when set, hears each new one.
 */
(function () {
  'use strict';

  var frame = document.getElementById('frame');
  var log = document.getElementById('log');
  var ready = false;
  var held = [];  // what was sent before the page said ready
  var noReadyTimer = null;
  // The loaded game's origin: only its messages are heard, and only it is sent
  // to ("file" for a local game, whose origin has no name to post to).
  var gameOrigin = null;
  var strangerNoted = false;  // a message of another origin was noted for this load

  var standIn = {entries: [], onEntry: null, load: load, sendOption: sendOption, sendGift: sendGift,
                 sendBarrage: sendBarrage};
  window.OrvaneStandIn = standIn;

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function record(from, kind, body) {
    var entry = {from: from, kind: kind, body: body};
    standIn.entries.push(entry);
    var line = document.createElement('li');
    line.className = /error|note|warn/.test(kind) ? 'error' : from;
    var shown = body === undefined ? '' : typeof body === 'string' ? body : JSON.stringify(body);
    line.textContent = (from === 'page' ? 'page \u2192 host  ' : 'host \u2192 page  ') + kind + '  ' + shown;
    log.appendChild(line);
    log.scrollTop = log.scrollHeight;
    if (typeof standIn.onEntry === 'function') {
      try { standIn.onEntry(entry); } catch (error) { console.error('OrvaneStandIn.onEntry failed: ' + error); }
    }
    return entry;
  }

  function toPage(message) {
    if (!ready) {
      held.push(message);
      return;
    }
    frame.contentWindow.postMessage(message, gameOrigin === 'file' ? '*' : gameOrigin);
  }

  function isTheGames(origin) {
    return gameOrigin === 'file' ? origin === 'null' || origin === 'file://' : origin === gameOrigin;
  }

  // Loads the game at `address` (relative to this page, or absolute) with the join's parameters.
  function load(address, query) {
    var url;
    try {
      url = new URL(address, location.href);
    } catch (error) {
      record('stand-in', 'error', 'not an address: ' + address);
      return false;
    }
    // Anything else (javascript:, data:, blob:) would run in this page's own origin, or as nobody's game.
    if (['http:', 'https:', 'file:'].indexOf(url.protocol) < 0) {
      record('stand-in', 'error', 'only http, https and file game addresses are loaded, not ' + url.protocol);
      return false;
    }
    Object.keys(query || {}).forEach(function (name) {
      if (query[name]) url.searchParams.set(name, query[name]);
    });
    url.searchParams.set('orvaneStandIn', '1');
    ready = false;
    held = [];
    gameOrigin = url.protocol === 'file:' ? 'file' : url.origin;
    strangerNoted = false;
    clearTimeout(noReadyTimer);
    record('stand-in', 'load', url.href);
    frame.src = url.href;
    return true;
  }

  // Sends an option as the host would: window.notifyMessage(optionId, args), args undefined for none.
  function sendOption(optionId, args) {
    var message = {orvaneStandIn: 'option', optionId: String(optionId)};
    if (args !== undefined) message.args = args;
    record('stand-in', ready ? 'option' : 'option (held until ready)', {optionId: message.optionId, args: args});
    toPage(message);
  }

  // A gift or a comment of the room, as the game service pushes it: the object with "from" set.
  function sendRoomEvent(kind, event) {
    record('stand-in', ready ? kind : kind + ' (held until ready)', event);
    toPage({orvaneStandIn: kind, data: JSON.stringify(event)});
  }
  function sendGift(from, gift, count) { sendRoomEvent('gift', {gift: gift, count: count, from: from}); }
  function sendBarrage(from, text) { sendRoomEvent('barrage', {text: text, from: from}); }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== frame.contentWindow || !isPlainObject(data)) return;
    if (!isTheGames(event.origin)) {
      // The frame went elsewhere (a redirect, a link): what it says now is not the game's.
      if (!strangerNoted) {
        strangerNoted = true;
        record('stand-in', 'note', 'not heard: a message from ' + event.origin + ', not the game\u2019s origin ' +
               (gameOrigin === 'file' ? 'file://' : gameOrigin));
      }
      return;
    }
    if (data.orvaneStandIn === 'ready') {
      if (ready) return;
      ready = true;
      clearTimeout(noReadyTimer);
      record('page', 'ready', {});
      var waiting = held;
      held = [];
      waiting.forEach(toPage);
    } else if (data.orvaneStandIn === 'message') {
      var body = data.body;
      if (!isPlainObject(body) || typeof body.key !== 'string' || !isPlainObject(body.jsonObject)) {
        record('page', 'refused', body);
        return;
      }
      record('page', 'message', body);
    } else if (data.orvaneStandIn === 'console' && isPlainObject(data.body) && typeof data.body.text === 'string') {
      record('page', data.body.level === 'uncaught' ? 'uncaught error' : 'console.' + data.body.level,
             data.body.text);
    }
  });

  frame.addEventListener('load', function () {
    if (ready || !frame.src) return;
    clearTimeout(noReadyTimer);
    noReadyTimer = setTimeout(function () {
      if (!ready) {
        record('stand-in', 'note', 'the page loaded but did not say ready: does it include orvane-bridge.js ' +
               '(a game\u2019s "../orvane-bridge.js" must find it beside the game\u2019s folder)?');
      }
    }, 1000);
  });

  function value(id) { return document.getElementById(id).value; }
  function joinQuery() {
    return {appId: 'stand-in', roomId: value('room-id'), userId: value('user-id'), language: value('language')};
  }

  document.getElementById('load-form').addEventListener('submit', function (event) {
    event.preventDefault();
    if (value('game')) load(value('game'), joinQuery());
  });
  document.getElementById('option-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var text = value('option-args').trim();
    var args;
    if (text) {
      try {
        args = JSON.parse(text);
      } catch (error) {
        record('stand-in', 'error', 'the option\u2019s value is not JSON: ' + error.message);
        return;
      }
    }
    sendOption(value('option-id'), args);
  });
  document.getElementById('gift-form').addEventListener('submit', function (event) {
    event.preventDefault();
    sendGift(value('gift-from'), value('gift'), Number(value('gift-count')) || 1);
  });
  document.getElementById('barrage-form').addEventListener('submit', function (event) {
    event.preventDefault();
    sendBarrage(value('barrage-from'), value('barrage-text'));
  });

  // stand-in.html?game=ADDRESS&roomId=...&userId=...&language=... loads the game at once.
  var query = new URLSearchParams(location.search);
  [['room-id', 'roomId'], ['user-id', 'userId'], ['language', 'language']].forEach(function (pair) {
    if (query.has(pair[1])) document.getElementById(pair[0]).value = query.get(pair[1]);
  });
  if (query.get('game')) {
    document.getElementById('game').value = query.get('game');
    load(query.get('game'), joinQuery());
  }
})();
