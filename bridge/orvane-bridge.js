/*
 * The page side of the Orvane host bridge. A game includes this script and
 * talks to the host application through window.OrvaneBridge:
 *
 *   OrvaneBridge.post("SCORE", {score: 10});        // page -> host (onMessage)
 *   OrvaneBridge.onOption((optionId, args) => {});  // host -> page (set-option)
 *   OrvaneBridge.roomEvents({gift: fn, barrage: fn, open: fn});  // the room, pushed by the service
 *   OrvaneBridge.params.roomId                      // the join address's parameters
 *
 * The host delivers each set-option as window.notifyMessage(optionId, args):
 * optionId is a string, args the option's JSON value (undefined when the host
 * gave none). Options that arrive before the game registers a listener wait
 * for the first one. Messages go out on the host's script-message channel
 * "orvaneJSBridge_onMessage" as {key, jsonObject}; the host accepts only a
 * string key and a plain-object payload.
 *
 * Ready handshake: at the end of its set-up, in the top frame, the script
 * posts {} once on the host's channel "orvaneJSBridge_ready" (when the host
 * offers it), so the host knows that OrvaneBridge and window.notifyMessage
 * are in place. Options the host held until then follow at once.
 *
 * The stand-in host (stand-in.html beside this script) shows a game in a
 * frame of its own in any browser tab and adds "orvaneStandIn" to the game's
 * address. A framed page with that parameter, no host channel and a local
 * address (a file, or a loopback host) talks to the frame's parent instead: its posts, its ready, its console warnings and
 * errors go up as window messages, and the options, gifts and comments that
 * the stand-in sends come down.
 */
(function (global) {
  'use strict';

  var CHANNEL = 'orvaneJSBridge_onMessage';
  var READY_CHANNEL = 'orvaneJSBridge_ready';
  var STAND_IN = 'orvaneStandIn';
  // A page that has the bridge already (the classic script and the module both) keeps that one.
  if (global.OrvaneBridge && global.OrvaneBridge.channelName === CHANNEL) return;
  var listeners = [];
  var waiting = [];  // options that came before any listener: [optionId, args]
  var standInRooms = [];  // the roomEvents handlers that hear the stand-in host

  function hostHandler(name) {
    var handlers = global.webkit && global.webkit.messageHandlers;
    return handlers && handlers[name] ? handlers[name] : null;
  }

  // A page on the developer's machine: opened from a file or served on a loopback address.
  function isLocalPage() {
    var location = global.location;
    if (location.protocol === 'file:') return true;
    var host = location.hostname;
    return host === 'localhost' || host === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(host);
  }

  // The stand-in host's frame, when the page runs in one and the host's channel is missing.
  // Only a local page takes it, so that a served game never talks to a page that frames it.
  var standIn = null;
  try {
    if (!hostHandler(CHANNEL) && global.parent !== global && isLocalPage() &&
        new URLSearchParams(global.location.search).has(STAND_IN)) {
      standIn = global.parent;
    }
  } catch (error) {
    // A page that cannot read its own address is not in a stand-in.
  }

  // What the stand-in host hears, in the host's form: the body as JSON would carry it.
  function standInChannel(kind) {
    return {
      postMessage: function (body) {
        standIn.postMessage({orvaneStandIn: kind, body: JSON.parse(JSON.stringify(body))}, '*');
      }
    };
  }

  function channel() {
    var host = hostHandler(CHANNEL);
    if (host) return host;
    return standIn ? standInChannel('message') : null;
  }

  function isPlainObject(value) {
    return value !== null && typeof value === 'object' && !Array.isArray(value);
  }

  function deliver(optionId, args) {
    listeners.slice().forEach(function (listener) {
      try {
        listener(optionId, args);
      } catch (error) {
        console.error('OrvaneBridge: a listener of option "' + optionId + '" failed: ' + error);
      }
    });
  }

  // The join address's query: appId, roomId, userId, role, language, events.
  var params = {};
  new URLSearchParams(global.location.search).forEach(function (value, name) {
    if (name !== '__proto__' && name !== STAND_IN) params[name] = value;
  });

  // Hands one room event's data (JSON text) to the handler of its kind.
  function dispatchRoomEvent(handlers, kind, data) {
    if (!handlers || typeof handlers[kind] !== 'function') return;
    var event;
    try {
      event = JSON.parse(data);
    } catch (error) {
      console.error('OrvaneBridge: a ' + kind + ' event is not JSON: ' + data);
      return;
    }
    handlers[kind](isPlainObject(event) ? event : {value: event});
  }

  var bridge = {
    channelName: CHANNEL,
    params: params,

    // True when the page runs inside the host's web view (or the stand-in host).
    isHosted: function () {
      return channel() !== null;
    },

    // Sends {key, jsonObject} to the host. Answers false, with a console
    // error, when the message cannot be delivered or would be refused.
    post: function (key, jsonObject) {
      if (typeof key !== 'string') {
        console.error('OrvaneBridge.post: the key must be a string, got ' + typeof key);
        return false;
      }
      if (jsonObject === undefined) jsonObject = {};
      if (!isPlainObject(jsonObject)) {
        console.error('OrvaneBridge.post("' + key + '"): the payload must be a plain object');
        return false;
      }
      var target = channel();
      if (!target) {
        console.error('OrvaneBridge.post("' + key + '"): this page runs outside the Orvane host; ' +
                      'the message was not delivered');
        return false;
      }
      try {
        // The host's channel answers false for a message larger than it takes, or one
        // beyond what the page may have on its way to the host; the host logs either.
        return target.postMessage({key: key, jsonObject: jsonObject}) !== false;
      } catch (error) {
        // A payload the channel cannot carry (a cycle, a function the web view will not clone).
        console.error('OrvaneBridge.post("' + key + '"): the payload cannot be sent: ' + error);
        return false;
      }
    },

    // Registers a listener for the host's options; answers a function that
    // removes it again. The first listener also receives the options that
    // came before it, in order.
    onOption: function (listener) {
      if (typeof listener !== 'function') throw new TypeError('OrvaneBridge.onOption needs a function');
      listeners.push(listener);
      var early = waiting;
      waiting = [];
      early.forEach(function (option) { deliver(option[0], option[1]); });
      return function () {
        var index = listeners.indexOf(listener);
        if (index >= 0) listeners.splice(index, 1);
      };
    },

    // Listens to the gifts and barrage comments of the room, which the game
    // service pushes as a server-sent event stream (the join address's
    // "events" parameter). `handlers` may hold gift(event), barrage(event),
    // open() and error(); each event is the host's object with "from" set to
    // the sender. Answers false when the page was given no stream.
    roomEvents: function (handlers) {
      if (!params.events && standIn) {
        // The stand-in host sends the room's events itself; its room is open at once.
        standInRooms.push(handlers);
        setTimeout(function () { if (handlers && typeof handlers.open === 'function') handlers.open(); }, 0);
        return true;
      }
      if (!params.events || !global.EventSource) return false;
      var source = new EventSource(params.events);
      ['gift', 'barrage'].forEach(function (kind) {
        source.addEventListener(kind, function (message) { dispatchRoomEvent(handlers, kind, message.data); });
      });
      source.onopen = function () { if (typeof handlers.open === 'function') handlers.open(); };
      // The browser reconnects by itself; events sent meanwhile are missed.
      source.onerror = function () { if (typeof handlers.error === 'function') handlers.error(); };
      return true;
    }
  };

  // The host calls this for every option that it hands to the page.
  global.notifyMessage = function (optionId, args) {
    if (listeners.length === 0) {
      waiting.push([optionId, args]);
      return;
    }
    deliver(optionId, args);
  };

  global.OrvaneBridge = bridge;

  // What the stand-in host sends down: options as the host would call them, and the room's events.
  if (standIn) {
    global.addEventListener('message', function (message) {
      var data = message.data;
      if (message.source !== standIn || !isPlainObject(data)) return;
      if (data[STAND_IN] === 'option' && typeof data.optionId === 'string') {
        global.notifyMessage(data.optionId, data.args);
      } else if ((data[STAND_IN] === 'gift' || data[STAND_IN] === 'barrage') && typeof data.data === 'string') {
        standInRooms.forEach(function (handlers) { dispatchRoomEvent(handlers, data[STAND_IN], data.data); });
      }
    });

    // The page's warnings, errors and uncaught errors go up too, so that the stand-in lists them
    // beside the messages, as the host's log has them: arguments joined by a blank, cut at 2,000.
    var consoleChannel = standInChannel('console');
    var describe = function (values) {
      return Array.prototype.map.call(values, function (value) {
        if (typeof value === 'string') return value;
        // An error of any frame: its name and message, then its stack (JavaScriptCore's leaves them out).
        if (Object.prototype.toString.call(value) === '[object Error]') {
          var head = String(value);
          var stack = typeof value.stack === 'string' ? value.stack : '';
          return stack.indexOf(head) >= 0 ? stack : stack ? head + '\n' + stack : head;
        }
        try {
          var json = JSON.stringify(value);
          return json === undefined ? String(value) : json;
        } catch (error) {
          return String(value);
        }
      }).join(' ').slice(0, 2000);
    };
    var tell = function (level, text) {
      try {
        consoleChannel.postMessage({level: level, text: text});
      } catch (error) {
        // The stand-in's frame is gone; the browser's console still has the line.
      }
    };
    ['warn', 'error'].forEach(function (level) {
      var original = global.console && global.console[level];
      if (typeof original !== 'function') return;
      global.console[level] = function () {
        tell(level, describe(arguments));
        return original.apply(this, arguments);
      };
    });
    global.addEventListener('error', function (event) {
      tell('uncaught', String(event.message) + ' (' + event.filename + ':' + event.lineno + ':' + event.colno + ')');
    });
    global.addEventListener('unhandledrejection', function (event) {
      tell('uncaught', 'Unhandled rejection: ' + describe([event.reason]));
    });
  }

  if (!channel()) {
    console.error('OrvaneBridge: this page runs outside the Orvane host (no "' + CHANNEL +
                  '" message handler); messages to the host will not be delivered');
  }

  // Tells the host once that the bridge is set up; only the top frame speaks for the game.
  try {
    var ready = hostHandler(READY_CHANNEL) || (standIn ? standInChannel('ready') : null);
    if ((global === global.top || standIn) && ready) ready.postMessage({});
  } catch (error) {
    // A page that runs outside the host, or a frame the browser keeps apart, has no one to tell.
  }
})(window);
