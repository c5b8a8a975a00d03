// A game's module that imports the package by its name.
import OrvaneBridge, {OrvaneBridge as Named, type BarrageEvent, type GiftEvent, type OptionListener}
  from '@orvane/game-bridge';

const same: boolean = OrvaneBridge === Named;
const listener: OptionListener = (optionId, args) => {
  OrvaneBridge.post('OPTION_APPLIED', {optionId, args: args ?? null, applied: optionId === 'PAUSE'});
};
OrvaneBridge.onOption(listener);
OrvaneBridge.roomEvents({
  gift: (event: GiftEvent) => OrvaneBridge.post('GIFT_SHOWN', {from: event.from}),
  barrage: (event: BarrageEvent) => OrvaneBridge.post('BARRAGE_SHOWN', {from: event.from, text: event.text}),
});

// @ts-expect-error isHosted answers a boolean
const hosted: string = OrvaneBridge.isHosted();
// @ts-expect-error the module has no such export
import {Missing} from '@orvane/game-bridge';

export {same, hosted, Missing};
