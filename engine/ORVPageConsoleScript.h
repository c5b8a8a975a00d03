// The script the engine adds to the top frame of every game page, at document
// start: it relays the page's console lines and uncaught errors to the
// engine's console channel. Plain JavaScript, for any web engine.
#pragma once

namespace orv {

// Posts to window.webkit.messageHandlers.orvaneJSBridge_console
//   {kind: "console"|"error", level, message, source, line, column}
// for each console.log/info/warn/error/debug call (the original still runs),
// each ErrorEvent that reaches the window and each unhandled rejection. It
// takes what it uses before the page's scripts run, so a page that replaces
// JSON, String or the channel later changes nothing, and it never throws.
inline constexpr const char kPageConsoleScript[] = R"js((function () {
  'use strict';
  try {
    var handlers = window.webkit && window.webkit.messageHandlers;
    var channel = handlers && handlers.orvaneJSBridge_console;
    if (!channel || typeof channel.postMessage !== 'function') return;
    var postMessage = channel.postMessage;
    var apply = Reflect.apply;
    var stringify = JSON.stringify;
    var toText = String;
    var ErrorType = Error;
    var ErrorEventType = typeof ErrorEvent === 'function' ? ErrorEvent : null;
    var limit = 2000;

    function cut(text) {
      if (text.length <= limit) return text;
      var end = limit;
      var last = text.charCodeAt(end - 1);
      if (last >= 0xd800 && last <= 0xdbff) end -= 1;  // keep a surrogate pair whole
      return text.slice(0, end);
    }
    function describe(value) {
      if (typeof value === 'string') return value;
      try {
        if (value instanceof ErrorType) {
          var message = toText(value.message);
          var stack = value.stack;
          if (typeof stack === 'string' && stack !== '') {
            return stack.indexOf(message) >= 0 ? stack : message + '\n' + stack;
          }
          return message;
        }
      } catch (e) {}
      try {
        var json = stringify(value);
        if (typeof json === 'string') return json;
      } catch (e) {}
      try {
        return toText(value);
      } catch (e) {
        return '[value that cannot be shown]';
      }
    }
    function post(body) {
      try {
        apply(postMessage, channel, [body]);
      } catch (e) {}
    }

    var pageConsole = window.console;
    if (pageConsole) {
      ['log', 'info', 'warn', 'error', 'debug'].forEach(function (level) {
        var original = pageConsole[level];
        pageConsole[level] = function () {
          try {
            var text = '';
            for (var i = 0; i < arguments.length && text.length <= limit; ++i) {
              text += (i > 0 ? ' ' : '') + describe(arguments[i]);
            }
            post({kind: 'console', level: level, message: cut(text), source: '', line: 0, column: 0});
          } catch (e) {}
          if (typeof original === 'function') return apply(original, this, arguments);
        };
      });
    }

    window.addEventListener('error', function (event) {
      try {
        if (!ErrorEventType || !(event instanceof ErrorEventType)) return;
        post({kind: 'error', level: 'error', message: cut(describe(event.message)),
              source: typeof event.filename === 'string' ? event.filename : '',
              line: Number(event.lineno) || 0, column: Number(event.colno) || 0});
      } catch (e) {}
    });
    window.addEventListener('unhandledrejection', function (event) {
      try {
        post({kind: 'error', level: 'error', message: cut('Unhandled rejection: ' + describe(event.reason)),
              source: '', line: 0, column: 0});
      } catch (e) {}
    });
  } catch (e) {}
})();
)js";

}  // namespace orv
