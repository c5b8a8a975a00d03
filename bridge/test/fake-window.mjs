// A fake browser window for the bridge's tests: the host's message handlers
// (or none), a parent frame, an event stream and a console that are recorded,
// and the classic script run in it as a page would run it.
import {readFileSync} from 'node:fs';
import vm from 'node:vm';

export const bridgeSource = readFileSync(new URL('../orvane-bridge.js', import.meta.url), 'utf8');

// The same value as a plain object of this realm, for deepStrictEqual.
export const plain = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

// Settles the timers the bridge set (the stand-in room's open).
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export function fakeWindow({search = '', hosted = true, ready = null, framed = false,
                            address = 'file:///games/my-game/index.html'} = {}) {
  const page = {posted: [], readies: [], errors: [], warnings: [], sources: [], up: [], listeners: [], events: {}};
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.handlers = {};
      page.sources.push(this);
    }
    addEventListener(kind, handler) { this.handlers[kind] = handler; }
    emit(kind, data) { this.handlers[kind]({data}); }
  }
  const win = {
    location: {search, protocol: new URL(address).protocol, hostname: new URL(address).hostname},
    URLSearchParams,
    EventSource: FakeEventSource,
    setTimeout,
    console: {error: (...args) => page.errors.push(args.join(' ')),
              warn: (...args) => page.warnings.push(args.join(' ')), log() {}},
    addEventListener(type, listener) {
      if (type === 'message') page.listeners.push(listener);
      else (page.events[type] ??= []).push(listener);
    },
  };
  win.window = win;
  win.top = win;
  win.parent = win;
  if (framed) {
    const parent = {postMessage: (message, origin) => page.up.push({message: plain(message), origin})};
    win.parent = parent;
    win.top = parent;
  }
  const handlers = {};
  if (hosted) handlers.orvaneJSBridge_onMessage = {postMessage: (body) => page.posted.push(plain(body))};
  if (ready) handlers.orvaneJSBridge_ready = {postMessage: (body) => ready(win, body)};
  if (hosted || ready) win.webkit = {messageHandlers: handlers};
  vm.createContext(win);
  vm.runInContext(bridgeSource, win, {filename: 'orvane-bridge.js'});
  page.win = win;
  page.bridge = win.OrvaneBridge;
  // A window message from `source` (the parent frame unless told).
  page.receive = (data, source = win.parent) => page.listeners.forEach((listener) => listener({data, source}));
  // Another window event (an uncaught error, an unhandled rejection).
  page.fire = (type, event) => (page.events[type] ?? []).forEach((listener) => listener(event));
  return page;
}
