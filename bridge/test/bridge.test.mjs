// The bridge's behaviour in a fake window: what it posts and refuses, the
// host's options, the room's events, the ready handshake, isHosted and the
// stand-in host's frame mode.
import assert from 'node:assert/strict';
import {describe, test} from 'node:test';
import vm from 'node:vm';

import {bridgeSource, fakeWindow, plain, settle} from './fake-window.mjs';

describe('post', () => {
  const cases = [
    {name: 'a key and an object', args: ['SCORE', {score: 3, nested: [1, 'two']}], answer: true,
     body: {key: 'SCORE', jsonObject: {score: 3, nested: [1, 'two']}}},
    {name: 'no payload is an empty object', args: ['EMPTY'], answer: true, body: {key: 'EMPTY', jsonObject: {}}},
    {name: 'a key that is not a string', args: [5, {}], answer: false, error: 'the key must be a string'},
    {name: 'an array payload', args: ['LIST', [1, 2]], answer: false, error: 'the payload must be a plain object'},
    {name: 'a null payload', args: ['NULL', null], answer: false, error: 'the payload must be a plain object'},
    {name: 'a string payload', args: ['TEXT', 'hi'], answer: false, error: 'the payload must be a plain object'},
  ];
  for (const c of cases) {
    test(c.name, () => {
      const page = fakeWindow();
      assert.equal(page.bridge.post(...c.args), c.answer);
      assert.deepEqual(page.posted, c.body ? [c.body] : []);
      if (c.error) {
        assert.equal(page.errors.length, 1, page.errors.join('\n'));
        assert.match(page.errors[0], new RegExp(c.error));
      } else {
        assert.deepEqual(page.errors, []);
      }
    });
  }

  test('a payload the channel cannot carry answers false with a console error', () => {
    const cyclic = {};
    cyclic.self = cyclic;
    const standIn = fakeWindow({hosted: false, framed: true, search: '?orvaneStandIn=1'});
    assert.equal(standIn.bridge.post('CYCLE', cyclic), false);
    assert.match(standIn.errors.join('\n'), /OrvaneBridge\.post\("CYCLE"\): the payload cannot be sent/);
    assert.deepEqual(standIn.up.map((up) => up.message.orvaneStandIn), ['ready', 'console'],
                     'nothing but the console error went up');

    const hosted = fakeWindow();
    hosted.win.webkit.messageHandlers.orvaneJSBridge_onMessage.postMessage = () => {
      throw new Error('DataCloneError');
    };
    assert.equal(hosted.bridge.post('FUNCTION', {run() {}}), false);
    assert.match(hosted.errors.join('\n'), /the payload cannot be sent: Error: DataCloneError/);
  });

  test('a message the host refuses or has no room for answers false; the next one goes', () => {
    const page = fakeWindow();
    const channel = page.win.webkit.messageHandlers.orvaneJSBridge_onMessage;
    const answers = [false, true];
    channel.postMessage = (body) => {
      page.posted.push(plain(body));
      return answers.shift();
    };
    assert.equal(page.bridge.post('BIG', {blob: 'x'}), false);
    assert.equal(page.bridge.post('SMALL', {n: 1}), true);
    assert.deepEqual(page.posted.map((body) => body.key), ['BIG', 'SMALL']);
    assert.deepEqual(page.errors, [], 'the host logs what it refused; the page console stays quiet');
  });

  test('outside the host it says so at once and delivers nothing', () => {
    const page = fakeWindow({hosted: false});
    assert.equal(page.bridge.isHosted(), false);
    assert.equal(page.bridge.post('SCORE', {score: 1}), false);
    assert.equal(page.errors.length, 2, page.errors.join('\n'));
    assert.match(page.errors[0], /this page runs outside the Orvane host/);
    assert.match(page.errors[1], /OrvaneBridge\.post\("SCORE"\): this page runs outside the Orvane host/);
  });
});

describe('onOption', () => {
  test('options before the first listener wait for it, in order; later ones reach every listener', () => {
    const page = fakeWindow();
    const first = [];
    const second = [];
    page.win.notifyMessage('EARLY', 1);
    page.win.notifyMessage('EARLY_BARE');
    page.bridge.onOption((id, args) => first.push([id, plain(args) ?? 'undefined']));
    const stop = page.bridge.onOption((id, args) => second.push([id, plain(args)]));
    page.win.notifyMessage('SET_THEME', {theme: 'day'});
    stop();
    page.win.notifyMessage('AFTER_STOP', {});
    assert.deepEqual(first, [['EARLY', 1], ['EARLY_BARE', 'undefined'], ['SET_THEME', {theme: 'day'}],
                             ['AFTER_STOP', {}]]);
    assert.deepEqual(second, [['SET_THEME', {theme: 'day'}]]);
  });

  test('a listener that throws is logged and the others still hear the option', () => {
    const page = fakeWindow();
    const seen = [];
    page.bridge.onOption(() => { throw new Error('a broken listener'); });
    page.bridge.onOption((id) => seen.push(id));
    page.win.notifyMessage('PAUSE');
    assert.deepEqual(seen, ['PAUSE']);
    assert.equal(page.errors.length, 1);
    assert.match(page.errors[0], /a listener of option "PAUSE" failed: Error: a broken listener/);
  });

  test('a listener that is not a function is refused', () => {
    const page = fakeWindow();
    assert.throws(() => page.bridge.onOption('SET_THEME'), {name: 'TypeError'});
  });
});

describe('set-up', () => {
  test('a second copy of the script keeps the bridge, its listeners and its one ready', () => {
    const readies = [];
    const page = fakeWindow({ready: () => readies.push(1)});
    const seen = [];
    page.bridge.onOption((id) => seen.push(id));
    vm.runInContext(bridgeSource, page.win);
    assert.equal(page.win.OrvaneBridge, page.bridge);
    page.win.notifyMessage('PAUSE');
    assert.deepEqual(seen, ['PAUSE']);
    assert.deepEqual(readies, [1]);
  });
});

describe('params', () => {
  test('the join address query, without __proto__ or the stand-in marker', () => {
    const page = fakeWindow({search: '?appId=app1&roomId=r9&events=%2Fevents%3FroomId%3Dr9&__proto__=x&orvaneStandIn=1'});
    assert.deepEqual(plain(page.bridge.params), {appId: 'app1', roomId: 'r9', events: '/events?roomId=r9'});
  });
});

describe('roomEvents', () => {
  test('without an events parameter there is no stream', () => {
    const page = fakeWindow();
    assert.equal(page.bridge.roomEvents({}), false);
    assert.equal(page.sources.length, 0);
  });

  test('parses each gift and comment; a value that is not an object is wrapped; bad JSON is logged', () => {
    const page = fakeWindow({search: '?events=%2Fevents%3FroomId%3Dr1'});
    const seen = [];
    const answer = page.bridge.roomEvents({
      gift: (event) => seen.push(['gift', plain(event)]),
      barrage: (event) => seen.push(['barrage', plain(event)]),
      open: () => seen.push(['open']),
      error: () => seen.push(['error']),
    });
    assert.equal(answer, true);
    assert.equal(page.sources.length, 1);
    const source = page.sources[0];
    assert.equal(source.url, '/events?roomId=r1');
    source.onopen();
    source.emit('gift', '{"gift":"rocket","count":3,"from":"player-1"}');
    source.emit('barrage', '{"text":"Nice catch!","from":"player-2"}');
    source.emit('gift', '5');
    source.emit('barrage', '{not json');
    source.onerror();
    assert.deepEqual(seen, [
      ['open'],
      ['gift', {gift: 'rocket', count: 3, from: 'player-1'}],
      ['barrage', {text: 'Nice catch!', from: 'player-2'}],
      ['gift', {value: 5}],
      ['error'],
    ]);
    assert.equal(page.errors.length, 1);
    assert.match(page.errors[0], /a barrage event is not JSON: \{not json/);
  });

  test('handlers of only some kinds: the others are ignored', () => {
    const page = fakeWindow({search: '?events=%2Fe'});
    const gifts = [];
    page.bridge.roomEvents({gift: (event) => gifts.push(plain(event))});
    const source = page.sources[0];
    source.emit('barrage', '{"text":"unheard"}');
    source.emit('gift', '{"gift":"rose","from":"a"}');
    source.onopen();
    source.onerror();
    assert.deepEqual(gifts, [{gift: 'rose', from: 'a'}]);
    assert.deepEqual(page.errors, []);
  });
});

describe('the ready handshake', () => {
  test('in the top frame it posts {} once, after OrvaneBridge and notifyMessage are in place', () => {
    const readies = [];
    fakeWindow({ready: (win, body) => readies.push({
      body: plain(body), bridge: typeof win.OrvaneBridge, notify: typeof win.notifyMessage})});
    assert.deepEqual(readies, [{body: {}, bridge: 'object', notify: 'function'}]);
  });

  test('a ready channel that throws does not stop the set-up', () => {
    const page = fakeWindow({ready: () => { throw new Error('refused'); }});
    assert.equal(typeof page.bridge, 'object');
    assert.equal(page.bridge.post('AFTER', {}), true);
    assert.deepEqual(page.errors, []);
  });

  test('a frame inside the page does not speak for the game', () => {
    const readies = [];
    const page = fakeWindow({framed: true, ready: () => readies.push(1)});
    assert.deepEqual(readies, []);
    assert.deepEqual(page.up, [], 'without the stand-in marker nothing goes to the parent');
  });
});

describe('the stand-in host frame', () => {
  const standIn = {hosted: false, framed: true, search: '?roomId=r1&orvaneStandIn=1'};

  test('posts and the ready handshake go to the parent frame as window messages', () => {
    const page = fakeWindow(standIn);
    assert.equal(page.bridge.isHosted(), true);
    assert.equal(page.bridge.post('SCORE', {score: 2, at: new Date(0)}), true);
    assert.equal(page.bridge.post('LIST', [1]), false);
    assert.deepEqual(page.up.filter((up) => up.message.orvaneStandIn !== 'console'), [
      {message: {orvaneStandIn: 'ready', body: {}}, origin: '*'},
      {message: {orvaneStandIn: 'message', body: {key: 'SCORE', jsonObject: {score: 2, at: '1970-01-01T00:00:00.000Z'}}},
       origin: '*'},
    ]);
    assert.equal(page.errors.length, 1, 'only the refused array payload');
  });

  test('options, gifts and comments from the parent reach the game; anything else is ignored', async () => {
    const page = fakeWindow(standIn);
    const seen = [];
    page.bridge.onOption((id, args) => seen.push(['option', id, plain(args)]));
    assert.equal(page.bridge.roomEvents({
      gift: (event) => seen.push(['gift', plain(event)]),
      barrage: (event) => seen.push(['barrage', plain(event)]),
      open: () => seen.push(['open']),
    }), true);
    await settle();
    page.receive({orvaneStandIn: 'option', optionId: 'SET_THEME', args: {theme: 'night'}});
    page.receive({orvaneStandIn: 'option', optionId: 'RESTART'});
    page.receive({orvaneStandIn: 'gift', data: '{"gift":"rose","count":1,"from":"stand-in"}'});
    page.receive({orvaneStandIn: 'barrage', data: '{"text":"<b>hi</b>","from":"stand-in"}'});
    // Not the parent, not the stand-in's form, or not its kinds.
    page.receive({orvaneStandIn: 'option', optionId: 'FROM_ELSEWHERE'}, {});
    page.receive({orvaneStandIn: 'option', optionId: 7});
    page.receive({orvaneStandIn: 'gift', data: {gift: 'not text'}});
    page.receive({orvaneStandIn: 'other'});
    page.receive('SET_THEME');
    page.receive(null);
    page.receive({orvaneStandIn: 'gift', data: '{broken'});
    assert.deepEqual(seen, [
      ['open'],
      ['option', 'SET_THEME', {theme: 'night'}],
      ['option', 'RESTART', undefined],
      ['gift', {gift: 'rose', count: 1, from: 'stand-in'}],
      ['barrage', {text: '<b>hi</b>', from: 'stand-in'}],
    ]);
    assert.equal(page.errors.length, 1);
    assert.match(page.errors[0], /a gift event is not JSON/);
  });

  test('console warnings and errors and uncaught errors go up; the console still has them', () => {
    const page = fakeWindow(standIn);
    page.win.console.warn('low on stars', 3, {left: 1});
    page.win.console.error(new Error('boom'));
    const bare = new TypeError('no stack');
    bare.stack = '@game.js:1:2';
    page.win.console.error(bare);
    page.bridge.post(5);
    page.win.console.warn('x'.repeat(3000));
    page.fire('error', {message: 'ReferenceError: start is not defined', filename: 'game.js', lineno: 3, colno: 13});
    page.fire('unhandledrejection', {reason: {code: 7}});
    const lines = page.up.filter((up) => up.message.orvaneStandIn === 'console').map((up) => up.message.body);
    assert.deepEqual(lines.map((line) => line.level),
                     ['warn', 'error', 'error', 'error', 'warn', 'uncaught', 'uncaught']);
    assert.equal(lines[0].text, 'low on stars 3 {"left":1}');
    assert.match(lines[1].text, /^Error: boom\n {4}at /);
    assert.equal(lines[2].text, 'TypeError: no stack\n@game.js:1:2');
    assert.match(lines[3].text, /OrvaneBridge\.post: the key must be a string/);
    assert.equal(lines[4].text.length, 2000);
    assert.equal(lines[5].text, 'ReferenceError: start is not defined (game.js:3:13)');
    assert.equal(lines[6].text, 'Unhandled rejection: {"code":7}');
    assert.equal(page.warnings.length, 2);
    assert.equal(page.errors.length, 3);
  });

  test('with an event stream in its address the stream is used, not the stand-in', () => {
    const page = fakeWindow({...standIn, search: '?events=%2Fe&orvaneStandIn=1'});
    const gifts = [];
    assert.equal(page.bridge.roomEvents({gift: (event) => gifts.push(plain(event))}), true);
    page.sources[0].emit('gift', '{"gift":"stream","from":"a"}');
    page.receive({orvaneStandIn: 'gift', data: '{"gift":"stand-in","from":"b"}'});
    assert.deepEqual(gifts, [{gift: 'stream', from: 'a'}]);
  });

  test('the host channel, when there is one, wins over the stand-in', () => {
    const page = fakeWindow({...standIn, hosted: true});
    assert.equal(page.bridge.post('SCORE', {score: 1}), true);
    assert.deepEqual(page.posted, [{key: 'SCORE', jsonObject: {score: 1}}]);
    assert.deepEqual(page.up, []);
    page.receive({orvaneStandIn: 'option', optionId: 'SET_THEME'});
    const seen = [];
    page.bridge.onOption((id) => seen.push(id));
    assert.deepEqual(seen, [], 'the parent frame is not the host');
  });

  const addresses = [
    {address: 'http://127.0.0.1:8080/games/g/index.html', standIn: true},
    {address: 'http://localhost:5173/index.html', standIn: true},
    {address: 'http://[::1]:8000/index.html', standIn: true},
    {address: 'https://games.example.com/g/index.html', standIn: false},
    {address: 'http://127.0.0.1.example.com/index.html', standIn: false},
    {address: 'http://192.168.1.20:8080/index.html', standIn: false},
  ];
  for (const c of addresses) {
    test(`a page at ${c.address} ${c.standIn ? 'takes' : 'does not take'} the stand-in`, () => {
      const page = fakeWindow({...standIn, address: c.address});
      assert.equal(page.bridge.isHosted(), c.standIn);
      assert.equal(page.bridge.post('SCORE', {score: 1}), c.standIn);
      assert.equal(page.up.some((up) => up.message.orvaneStandIn === 'message'), c.standIn);
      page.receive({orvaneStandIn: 'option', optionId: 'SET_THEME'});
      const seen = [];
      page.bridge.onOption((id) => seen.push(id));
      assert.deepEqual(seen, c.standIn ? ['SET_THEME'] : []);
    });
  }

  test('in the top frame the marker alone makes no stand-in', () => {
    const page = fakeWindow({hosted: false, search: '?orvaneStandIn=1'});
    assert.equal(page.bridge.isHosted(), false);
    assert.equal(page.bridge.post('SCORE', {}), false);
    assert.equal(page.bridge.roomEvents({}), false);
  });
});
