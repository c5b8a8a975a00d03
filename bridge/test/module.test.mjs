// The ES module is the classic script: importing it sets up window.OrvaneBridge
// once and hands that same object on, which talks to the host's channel.
import assert from 'node:assert/strict';
import {test} from 'node:test';

test('the module exports the window.OrvaneBridge that the classic script set up', async () => {
  const posted = [];
  const readies = [];
  globalThis.window = {
    location: {search: '?roomId=r2'},
    webkit: {messageHandlers: {
      orvaneJSBridge_onMessage: {postMessage: (body) => posted.push(body)},
      orvaneJSBridge_ready: {postMessage: (body) => readies.push(body)},
    }},
  };
  window.window = window;
  window.top = window;
  window.parent = window;
  const module = await import('../orvane-bridge.mjs');
  assert.equal(typeof window.OrvaneBridge, 'object');
  assert.equal(module.default, window.OrvaneBridge);
  assert.equal(module.OrvaneBridge, window.OrvaneBridge);
  assert.equal(module.default.params.roomId, 'r2');
  assert.equal(module.default.post('SCORE', {score: 4}), true);
  assert.deepEqual(posted, [{key: 'SCORE', jsonObject: {score: 4}}]);
  assert.deepEqual(readies, [{}]);
  // A second import is the same instance: the bridge set itself up once.
  assert.equal((await import('../orvane-bridge.mjs')).default, module.default);
});
