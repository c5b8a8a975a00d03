// A starting point: it says ready once it hears its room, shows each gift and
// comment, and answers the host's options. Replace the bodies with your game.
import OrvaneBridge from '@orvane/game-bridge';

const status = document.getElementById('status') as HTMLElement;

OrvaneBridge.onOption((optionId, args) => {
  const applied = optionId === 'SET_THEME';
  if (applied) document.body.dataset.theme = String((args as {theme?: string} | undefined)?.theme ?? '');
  OrvaneBridge.post('OPTION_APPLIED', {optionId, args: args ?? null, applied});
});

OrvaneBridge.roomEvents({
  open() {
    status.textContent = 'in room ' + (OrvaneBridge.params.roomId ?? '?');
    OrvaneBridge.post('GAME_READY', {roomId: OrvaneBridge.params.roomId ?? null});
  },
  gift(event) {
    status.textContent = `${event.from} sent ${event.count} × ${event.gift}`;
    OrvaneBridge.post('GIFT_SHOWN', {gift: event.gift, count: event.count, from: event.from});
  },
  barrage(event) {
    status.textContent = `${event.from}: ${event.text}`;
    OrvaneBridge.post('BARRAGE_SHOWN', {text: event.text, from: event.from});
  },
});
