/*
 * Star Catcher: catch the falling stars with the basket (mouse, touch or the
 * arrow keys) for sixty seconds; a missed red star costs a life. Gifts sent in
 * the room rain golden stars, barrage comments fly across the screen, and the
 * host can change the theme or the language, or restart the round.
 *
 * To the host it posts GAME_READY, SCORE, GAME_OVER, and GIFT_SHOWN,
 * BARRAGE_SHOWN, OPTION_APPLIED whenever it shows what the room or the host sent.
 */
(function () {
  'use strict';

  var params = OrvaneBridge.params;
  var room = params.roomId || '';
  var user = params.userId || '';
  var game = decodeURIComponent(location.pathname.split('/').slice(-2)[0] || 'star-catcher');

  var texts = {
    en: {over: 'Game over: {score} points. Click to play again', gift: '{from} sent {count} x {gift}!',
         paused: 'Paused'},
    zh: {over: '游戏结束：{score} 分。点击再来一局', gift: '{from} 送出 {count} 个 {gift}！', paused: '暂停'},
    es: {over: 'Fin del juego: {score} puntos. Haz clic para jugar otra vez', gift: '¡{from} envió {count} x {gift}!',
         paused: 'Pausa'}
  };
  // Only the languages of `texts` itself, never a name every object has.
  function known(code) { return typeof code === 'string' && Object.prototype.hasOwnProperty.call(texts, code); }
  var language = known(params.language) ? params.language : 'en';
  function say(key, values) {
    return texts[language][key].replace(/\{(\w+)\}/g, function (_, name) { return values[name]; });
  }

  var canvas = document.getElementById('board');
  var context = canvas.getContext('2d');
  var scoreView = document.getElementById('score');
  var timeView = document.getElementById('time');
  var livesView = document.getElementById('lives');
  var barrage = document.getElementById('barrage');
  var banner = document.getElementById('banner');

  var state = {};
  var keys = {};
  var last = performance.now();

  function resize() {
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
  }

  function reset() {
    state = {score: 0, lives: 3, timeLeft: 60, stars: [], basket: canvas.width / 2, over: false,
             paused: false, spawn: 0, reported: -1};
    banner.classList.add('hidden');
  }

  function spawn(kind, x) {
    state.stars.push({
      x: x === undefined ? 20 + Math.random() * (canvas.width - 40) : x,
      y: -20,
      speed: kind === 'gold' ? 120 + Math.random() * 60 : 90 + Math.random() * 140 + (60 - state.timeLeft) * 3,
      kind: kind
    });
  }

  function report() {
    if (state.reported === state.score) return;
    state.reported = state.score;
    OrvaneBridge.post('SCORE', {score: state.score, lives: state.lives});
  }

  function finish() {
    state.over = true;
    banner.textContent = say('over', {score: state.score});
    banner.classList.remove('hidden');
    OrvaneBridge.post('GAME_OVER', {score: state.score});
  }

  function step(dt) {
    if (state.over || state.paused) return;
    state.timeLeft -= dt;
    if (state.timeLeft <= 0) {
      state.timeLeft = 0;
      finish();
      return;
    }
    if (keys.ArrowLeft) state.basket -= 420 * dt;
    if (keys.ArrowRight) state.basket += 420 * dt;
    state.basket = Math.max(40, Math.min(canvas.width - 40, state.basket));

    state.spawn -= dt;
    if (state.spawn <= 0) {
      spawn(Math.random() < 0.2 ? 'red' : 'white');
      state.spawn = 0.35 + Math.random() * 0.4;
    }
    var floor = canvas.height - 40;
    state.stars = state.stars.filter(function (star) {
      star.y += star.speed * dt;
      if (star.y >= floor - 10 && star.y <= floor + 10 && Math.abs(star.x - state.basket) < 46) {
        state.score += star.kind === 'gold' ? 5 : star.kind === 'red' ? 3 : 1;
        return false;
      }
      if (star.y > canvas.height + 20) {
        if (star.kind === 'red' && --state.lives <= 0) finish();
        return false;
      }
      return true;
    });
    report();
  }

  function drawStar(x, y, radius, color) {
    context.beginPath();
    for (var i = 0; i < 10; i++) {
      var r = i % 2 ? radius / 2.3 : radius;
      var a = Math.PI / 5 * i - Math.PI / 2;
      context.lineTo(x + r * Math.cos(a), y + r * Math.sin(a));
    }
    context.closePath();
    context.fillStyle = color;
    context.fill();
    // An outline keeps the white stars visible on the day sky.
    context.lineWidth = 1.5;
    context.strokeStyle = 'rgba(16, 32, 58, 0.35)';
    context.stroke();
  }

  function draw() {
    context.clearRect(0, 0, canvas.width, canvas.height);
    state.stars.forEach(function (star) {
      var color = star.kind === 'gold' ? '#ffd24a' : star.kind === 'red' ? '#ff5c7a' : '#ffffff';
      drawStar(star.x, star.y, star.kind === 'gold' ? 16 : 12, color);
    });
    var y = canvas.height - 40;
    context.fillStyle = '#5ce1e6';
    context.fillRect(state.basket - 40, y, 80, 14);
    context.fillRect(state.basket - 40, y - 16, 8, 16);
    context.fillRect(state.basket + 32, y - 16, 8, 16);
    scoreView.textContent = state.score;
    timeView.textContent = Math.ceil(state.timeLeft);
    livesView.textContent = '\u2665'.repeat(Math.max(0, state.lives));
  }

  function frame(now) {
    step(Math.min(0.05, (now - last) / 1000));
    last = now;
    draw();
    requestAnimationFrame(frame);
  }

  function fly(text, className) {
    var comment = document.createElement('div');
    comment.className = 'comment' + (className ? ' ' + className : '');
    comment.textContent = text;  // text, never markup: comments come from other players
    comment.style.top = (10 + Math.random() * 60) + '%';
    barrage.appendChild(comment);
    comment.addEventListener('animationend', function () { comment.remove(); });
  }

  // What the room sent, pushed by the game service.
  function showGift(event) {
    var count = Math.max(1, Math.min(20, parseInt(event.count, 10) || 1));
    var from = String(event.from || event.userId || 'someone');
    var gift = String(event.gift || event.name || 'gift');
    for (var i = 0; i < count * 3; i++) spawn('gold', state.basket + (Math.random() - 0.5) * 300);
    fly(say('gift', {from: from, count: count, gift: gift}), 'gift');
    OrvaneBridge.post('GIFT_SHOWN', {from: from, gift: gift, count: count});
  }

  function showBarrage(event) {
    var from = String(event.from || event.userId || '');
    var text = String(event.text || event.comment || '');
    fly(from ? from + ': ' + text : text);
    if (!state.over) state.score += 1;
    OrvaneBridge.post('BARRAGE_SHOWN', {from: from, text: text});
  }

  // Ready once the room's events can reach the page, so that a gift sent
  // right after GAME_READY is shown; without a stream, at once.
  var readySent = false;
  function ready(streaming) {
    if (readySent) return;
    readySent = true;
    OrvaneBridge.post('GAME_READY', {gameId: game, roomId: room, userId: user, language: language,
                                     roomEvents: streaming});
  }

  function listen() {
    var listening = OrvaneBridge.roomEvents({
      gift: showGift,
      barrage: showBarrage,
      open: function () { ready(true); },
      error: function () { console.warn('Star Catcher: the room event stream is interrupted; retrying'); }
    });
    if (!listening) ready(false);
    else setTimeout(function () { ready(false); }, 5000);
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
  window.addEventListener('keydown', function (e) { keys[e.key] = true; });
  window.addEventListener('keyup', function (e) { keys[e.key] = false; });
  canvas.addEventListener('mousemove', function (e) { state.basket = e.clientX; });
  canvas.addEventListener('touchmove', function (e) { state.basket = e.touches[0].clientX; e.preventDefault(); },
                          {passive: false});
  canvas.addEventListener('click', function () { if (state.over) reset(); });

  resize();
  reset();
  listen();
  requestAnimationFrame(frame);
})();
