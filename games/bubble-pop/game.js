/*
 * Bubble Pop: pop the bubbles that rise from the sea floor (click or tap) for
 * forty-five seconds; popping quickly in a row builds a combo. A gift sent in
 * the room releases golden bubbles worth five points each; a barrage comment
 * floats up inside a bubble of its own, worth two.
 *
 * To the host it posts GAME_READY, SCORE, GAME_OVER, and GIFT_SHOWN,
 * BARRAGE_SHOWN, OPTION_APPLIED whenever it shows what the room or the host
 * sent. It understands the options SET_THEME {"theme":"day"|"night"},
 * SET_LANGUAGE {"language":"en"|"zh"|"es"}, RESTART and PAUSE.
 */
(function () {
  'use strict';

  var ROUND_SECONDS = 45;
  var params = OrvaneBridge.params;
  var game = decodeURIComponent(location.pathname.split('/').slice(-2)[0] || 'bubble-pop');

  var texts = {
    en: {over: 'Time! {score} points. Tap to play again', gift: '{from} sent {count} x {gift}',
         paused: 'Paused', combo: 'combo x{n}'},
    zh: {over: '时间到！{score} 分。点击再来一局', gift: '{from} 送出 {count} 个 {gift}', paused: '暂停',
         combo: '连击 x{n}'},
    es: {over: '¡Tiempo! {score} puntos. Toca para jugar otra vez', gift: '{from} envió {count} x {gift}',
         paused: 'Pausa', combo: 'combo x{n}'}
  };
  // Only the languages of `texts` itself, never a name every object has.
  function known(code) { return typeof code === 'string' && Object.prototype.hasOwnProperty.call(texts, code); }
  var language = known(params.language) ? params.language : 'en';
  function say(key, values) {
    return texts[language][key].replace(/\{(\w+)\}/g, function (_, name) { return values[name]; });
  }

  var canvas = document.getElementById('sea');
  var context = canvas.getContext('2d');
  var scoreView = document.getElementById('score');
  var comboView = document.getElementById('combo');
  var timeView = document.getElementById('time');
  var toast = document.getElementById('toast');
  var banner = document.getElementById('banner');

  var state;
  var last = performance.now();
  var toastTimer = 0;

  function resize() {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
  }

  function reset() {
    state = {score: 0, timeLeft: ROUND_SECONDS, bubbles: [], pops: [], over: false, paused: false,
             spawn: 0, combo: 0, lastPop: -10, reported: -1, clock: 0};
    banner.classList.add('hidden');
  }

  // A bubble of the sea; a comment rides in a capsule as wide as its text.
  function bubble(kind, label) {
    var radius = kind === 'gold' ? 26 : 14 + Math.random() * 18;
    var width = 0;
    if (kind === 'comment') {
      context.font = 'bold 15px "DejaVu Sans", Arial, sans-serif';
      width = context.measureText(label).width + 28;
      radius = 18;
    }
    var half = Math.max(radius, width / 2);
    state.bubbles.push({
      x: half + Math.random() * Math.max(1, canvas.width - 2 * half),
      y: canvas.height + radius,
      radius: radius,
      width: width,
      speed: kind === 'comment' ? 55 : 60 + Math.random() * 70 + (ROUND_SECONDS - state.timeLeft) * 2,
      wobble: Math.random() * Math.PI * 2,
      kind: kind,
      label: label || ''
    });
  }

  function outline(b, x) {
    context.beginPath();
    if (b.width) {
      var left = x - b.width / 2 + b.radius;
      var right = x + b.width / 2 - b.radius;
      context.arc(left, b.y, b.radius, Math.PI / 2, Math.PI * 1.5);
      context.arc(right, b.y, b.radius, Math.PI * 1.5, Math.PI / 2);
      context.closePath();
    } else {
      context.arc(x, b.y, b.radius, 0, Math.PI * 2);
    }
  }

  function hit(b, x, y) {
    var bx = b.x + Math.sin(b.wobble) * 6;
    if (b.width) return Math.abs(x - bx) <= b.width / 2 && Math.abs(y - b.y) <= b.radius;
    return (x - bx) * (x - bx) + (y - b.y) * (y - b.y) <= b.radius * b.radius;
  }

  function report() {
    if (state.reported === state.score) return;
    state.reported = state.score;
    OrvaneBridge.post('SCORE', {score: state.score, combo: state.combo});
  }

  function finish() {
    state.over = true;
    banner.textContent = say('over', {score: state.score});
    banner.classList.remove('hidden');
    OrvaneBridge.post('GAME_OVER', {score: state.score});
  }

  function step(dt) {
    if (state.over || state.paused) return;
    state.clock += dt;
    state.timeLeft -= dt;
    if (state.timeLeft <= 0) {
      state.timeLeft = 0;
      finish();
      return;
    }
    state.spawn -= dt;
    if (state.spawn <= 0) {
      bubble('plain');
      state.spawn = 0.3 + Math.random() * 0.5;
    }
    state.bubbles = state.bubbles.filter(function (b) {
      b.y -= b.speed * dt;
      b.wobble += dt * 2;
      return b.y + b.radius > 0;
    });
    state.pops = state.pops.filter(function (p) {
      p.age += dt;
      return p.age < 0.4;
    });
    if (state.clock - state.lastPop > 1.2) state.combo = 0;
    report();
  }

  function popAt(x, y) {
    if (state.over) {
      reset();
      return;
    }
    if (state.paused) return;
    for (var i = state.bubbles.length - 1; i >= 0; i--) {
      var b = state.bubbles[i];
      var bx = b.x + Math.sin(b.wobble) * 6;
      if (hit(b, x, y)) {
        state.bubbles.splice(i, 1);
        state.combo = state.clock - state.lastPop < 1.2 ? state.combo + 1 : 1;
        state.lastPop = state.clock;
        var points = b.kind === 'gold' ? 5 : b.kind === 'comment' ? 2 : 1;
        state.score += points * Math.min(state.combo, 5);
        state.pops.push({x: bx, y: b.y, radius: b.radius, width: b.width, age: 0, gold: b.kind === 'gold'});
        return;
      }
    }
    state.combo = 0;
  }

  function draw() {
    context.clearRect(0, 0, canvas.width, canvas.height);
    state.bubbles.forEach(function (b) {
      var x = b.x + Math.sin(b.wobble) * 6;
      outline(b, x);
      context.fillStyle = b.kind === 'gold' ? 'rgba(255, 210, 74, 0.75)'
                        : b.kind === 'comment' ? 'rgba(20, 60, 110, 0.55)' : 'rgba(160, 220, 255, 0.28)';
      context.fill();
      context.lineWidth = 2;
      context.strokeStyle = b.kind === 'gold' ? '#ffe9a3' : 'rgba(220, 245, 255, 0.8)';
      context.stroke();
      if (!b.width) {
        context.beginPath();
        context.arc(x - b.radius * 0.35, b.y - b.radius * 0.35, b.radius * 0.18, 0, Math.PI * 2);
        context.fillStyle = 'rgba(255, 255, 255, 0.7)';
        context.fill();
      }
      if (b.label) {
        context.font = 'bold 15px "DejaVu Sans", Arial, sans-serif';
        context.textAlign = 'center';
        context.textBaseline = 'middle';
        context.fillStyle = '#ffffff';
        context.fillText(b.label, x, b.y);
      }
    });
    state.pops.forEach(function (p) {
      context.beginPath();
      context.arc(p.x, p.y, Math.max(p.radius, p.width / 2) * (1 + p.age * 2), 0, Math.PI * 2);
      context.strokeStyle = p.gold ? 'rgba(255, 210, 74,' + (1 - p.age / 0.4) + ')'
                                   : 'rgba(255, 255, 255,' + (1 - p.age / 0.4) + ')';
      context.stroke();
    });
    scoreView.textContent = state.score;
    comboView.textContent = state.combo > 1 ? say('combo', {n: state.combo}) : '';
    timeView.textContent = Math.ceil(state.timeLeft);
  }

  function frame(now) {
    step(Math.min(0.05, (now - last) / 1000));
    last = now;
    draw();
    requestAnimationFrame(frame);
  }

  function showToast(text) {
    toast.textContent = text;  // text, never markup: it comes from other players
    toast.classList.remove('hidden');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { toast.classList.add('hidden'); }, 4000);
  }

  // What the room sent, pushed by the game service.
  function showGift(event) {
    var count = Math.max(1, Math.min(20, parseInt(event.count, 10) || 1));
    var from = String(event.from || 'someone');
    var gift = String(event.gift || event.name || 'gift');
    for (var i = 0; i < count * 2; i++) bubble('gold');
    showToast(say('gift', {from: from, count: count, gift: gift}));
    OrvaneBridge.post('GIFT_SHOWN', {from: from, gift: gift, count: count});
  }

  function showBarrage(event) {
    var from = String(event.from || '');
    var text = String(event.text || event.comment || '');
    var label = (from ? from + ': ' : '') + text;
    bubble('comment', label.length > 40 ? label.slice(0, 39) + '\u2026' : label);
    OrvaneBridge.post('BARRAGE_SHOWN', {from: from, text: text});
  }

  var readySent = false;
  function ready(streaming) {
    if (readySent) return;
    readySent = true;
    OrvaneBridge.post('GAME_READY', {gameId: game, roomId: params.roomId || '', userId: params.userId || '',
                                     language: language, roomEvents: streaming});
  }

  // What the host sends through set-option.
  OrvaneBridge.onOption(function (optionId, args) {
    var applied = true;
    if (optionId === 'SET_THEME' && args && (args.theme === 'day' || args.theme === 'night')) {
      document.body.classList.toggle('day', args.theme === 'day');
    } else if (optionId === 'SET_LANGUAGE' && args && known(args.language)) {
      language = args.language;
      if (state.over) banner.textContent = say('over', {score: state.score});
      else if (state.paused) banner.textContent = say('paused', {});
    } else if (optionId === 'RESTART') {
      reset();
    } else if (optionId === 'PAUSE' && !state.over) {
      state.paused = !state.paused;
      banner.textContent = say('paused', {});
      banner.classList.toggle('hidden', !state.paused);
    } else {
      applied = false;
    }
    OrvaneBridge.post('OPTION_APPLIED', {optionId: optionId, args: args === undefined ? null : args, applied: applied});
  });

  window.addEventListener('resize', resize);
  canvas.addEventListener('mousedown', function (e) { popAt(e.clientX, e.clientY); });
  canvas.addEventListener('touchstart', function (e) {
    popAt(e.touches[0].clientX, e.touches[0].clientY);
    e.preventDefault();
  }, {passive: false});

  resize();
  reset();
  var listening = OrvaneBridge.roomEvents({
    gift: showGift,
    barrage: showBarrage,
    open: function () { ready(true); },
    error: function () { console.warn('Bubble Pop: the room event stream is interrupted; retrying'); }
  });
  if (!listening) ready(false);
  else setTimeout(function () { ready(false); }, 5000);
  requestAnimationFrame(frame);
})();
