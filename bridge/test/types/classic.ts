// A game's script beside the classic script: window.OrvaneBridge and its types.
/// <reference path="../../orvane-bridge.d.ts" />

const room: string = OrvaneBridge.params.roomId ?? '';
const hosted: boolean = window.OrvaneBridge.isHosted();
const sent: boolean = OrvaneBridge.post('GAME_READY', {roomId: room, hosted, levels: [1, 2]});
OrvaneBridge.post('PING');

const stop: () => void = OrvaneBridge.onOption((optionId, args) => {
  if (optionId === 'SET_THEME' && args !== null && typeof args === 'object' && !Array.isArray(args)) {
    const theme: OrvaneBridge.JSONValue = args.theme;
    document.body.dataset.theme = String(theme);
  }
});
stop();

const handlers: OrvaneBridge.RoomHandlers = {
  gift(event: OrvaneBridge.GiftEvent) {
    const from: string = event.from;
    const count: number = event.count ?? 1;
    OrvaneBridge.post('GIFT_SHOWN', {from, gift: event.gift, count});
  },
  barrage(event) {
    const text: string | undefined = event.text;
    document.title = text ?? '';
  },
  open() { OrvaneBridge.post('ROOM_OPEN'); },
};
const listening: boolean = OrvaneBridge.roomEvents(handlers);
window.notifyMessage('SET_THEME', {theme: 'night'});

// @ts-expect-error a message's key is a string
OrvaneBridge.post(5, {});
// @ts-expect-error a message's payload is a plain object, not an array
OrvaneBridge.post('LIST', [1, 2]);
// @ts-expect-error a message's payload is not a string
OrvaneBridge.post('TEXT', 'hello');
// @ts-expect-error onOption takes a listener
OrvaneBridge.onOption('SET_THEME');
// @ts-expect-error the room's handlers are the kinds it knows
OrvaneBridge.roomEvents({gifts: () => {}});
// @ts-expect-error a gift's sender is a string
const sender: number = ({} as OrvaneBridge.GiftEvent).from;

export {sent, listening, sender};
