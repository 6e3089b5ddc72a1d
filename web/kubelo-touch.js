// Touch screens: places the game's frame and the touch controls around it (beside it in
// landscape, below it in portrait, never over it), follows every finger on the controls and
// hands the game player 1's buttons they hold, vibrates briefly on a press (unless the options
// turned that off), and asks for full screen. On a screen without touch nothing here acts.
'use strict';

(function () {
  // Each control's data-button names the buttons it presses; the game takes them as bits in
  // the order of a player's buttons (left, right, down, up, decide, cancel, pause).
  const BITS = {left: 1, right: 2, down: 4, up: 8, decide: 16, cancel: 32, pause: 64, 'turn-right': 16,
                'turn-left': 32};
  const root = document.documentElement;
  const $ = (id) => document.getElementById(id);

  const touchScreen = () => navigator.maxTouchPoints > 0 || 'ontouchstart' in window ||
      (typeof matchMedia === 'function' && matchMedia('(any-pointer: coarse)').matches);

  let shown = false;
  let held = 0;          // the bits the fingers hold now
  let vibration = true;  // the game's setting, as it told the page
  let send = null;       // hands the game the held bits
  const fingers = new Map();  // touch identifier -> the control under it (or null)
  let controls = [];  // {element, bits, shape: 'rect' | 'circle', x, y, w, h, slack}

  function bitsOf(element) {
    return (element.dataset.button || '').split(/\s+/).reduce((bits, name) => bits | (BITS[name] || 0), 0);
  }

  // ---- placing the frame and the controls ----
  function safeInsets() {
    let probe = $('touch-insets');
    if (!probe) {
      probe = document.createElement('div');
      probe.id = 'touch-insets';
      probe.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;padding:env(safe-area-inset-top) ' +
          'env(safe-area-inset-right) env(safe-area-inset-bottom) env(safe-area-inset-left)';
      document.body.appendChild(probe);
    }
    const style = getComputedStyle(probe);
    const px = (value) => parseFloat(value) || 0;
    return {top: px(style.paddingTop), right: px(style.paddingRight), bottom: px(style.paddingBottom),
            left: px(style.paddingLeft)};
  }

  function place(element, x, y, w, h) {
    const s = element.style;
    s.left = x + 'px';
    s.top = y + 'px';
    s.width = w + 'px';
    s.height = h + 'px';
  }

  const clamp = (v, low, high) => Math.max(low, Math.min(high, v));

  function layout() {
    if (!shown) return;
    const inset = safeInsets();
    const x0 = inset.left, y0 = inset.top;
    const w = window.innerWidth - inset.left - inset.right;
    const h = window.innerHeight - inset.top - inset.bottom;
    let c;  // one key of the cross: the measure of every control
    let frame, cross, turn, pause, full;
    if (w >= h) {
      // Landscape: the cross on the left, the turns on the right, the frame between them.
      c = clamp(h * 0.135, 44, 80);
      let side = 3.4 * c;
      if (w - 2 * side < w * 0.45) {
        side = (w - w * 0.45) / 2;
        c = Math.max(36, side / 3.4);
      }
      const fw = Math.min(h * 4 / 3, w - 2 * side);
      const fh = fw * 3 / 4;
      frame = {x: x0 + (w - fw) / 2, y: y0 + (h - fh) / 2, w: fw, h: fh};
      const left = {x: x0, w: frame.x - x0};
      const right = {x: frame.x + fw, w: x0 + w - frame.x - fw};
      const top = y0 + 0.25 * c;
      const low = y0 + h - 0.3 * c;  // a little above the bottom edge, where thumbs rest
      cross = {x: left.x + (left.w - 3 * c) / 2, y: clamp(low - 3 * c - 0.4 * c, top + c, low - 3 * c), s: 3 * c};
      const t = 2.6 * c;
      turn = {x: right.x + (right.w - t) / 2, y: clamp(low - t - 0.6 * c, top + c, low - t), s: t};
      pause = {x: right.x + (right.w - 1.3 * c) / 2, y: top, w: 1.3 * c, h: 0.8 * c};
      full = {x: left.x + (left.w - 1.3 * c) / 2, y: top, w: 1.3 * c, h: 0.8 * c};
    } else {
      // Portrait: the frame at the top, the controls below it.
      let fw = w;
      let fh = w * 3 / 4;
      c = clamp(Math.min(w / 6.4, (h - fh) / 4.4), 40, 90);
      const need = 4.4 * c;
      if (h - fh < need) {
        fh = Math.max(h * 0.4, h - need);
        fw = fh * 4 / 3;
      }
      frame = {x: x0 + (w - fw) / 2, y: y0, w: fw, h: fh};
      const areaTop = frame.y + fh;
      const area = y0 + h - areaTop;
      const row = 0.8 * c;  // pause and full screen above the cross and the turns
      pause = {x: x0 + w - 0.3 * c - 1.4 * c, y: areaTop + 0.3 * c, w: 1.4 * c, h: row};
      full = {x: x0 + 0.3 * c, y: areaTop + 0.3 * c, w: 1.4 * c, h: row};
      const below = areaTop + 0.3 * c + row;
      const room = y0 + h - below;
      const centre = below + Math.max(0, (room - 3 * c) / 2) + Math.min(0.4 * c, Math.max(0, room - 3 * c) / 4);
      cross = {x: x0 + 0.3 * c, y: Math.min(centre, y0 + h - 3 * c - 0.1 * c), s: 3 * c};
      const t = 2.6 * c;
      turn = {x: x0 + w - 0.3 * c - t, y: cross.y + (3 * c - t) / 2, s: t};
    }

    const canvas = $('canvas');
    place(canvas, frame.x, frame.y, frame.w, frame.h);
    root.style.setProperty('--frame-x', frame.x + frame.w / 2 + 'px');
    root.style.setProperty('--frame-y', frame.y + frame.h / 2 + 'px');
    root.style.setProperty('--turn-glyph', Math.round(0.55 * c) + 'px');
    root.style.setProperty('--turn-letter', Math.round(0.22 * c) + 'px');
    root.style.setProperty('--small-glyph', Math.round(0.36 * c) + 'px');
    // The replay list's button sits by full screen, out of the way of the thumbs: beside it
    // below the picture, under it beside the picture.
    const replays = $('replays-button').getBoundingClientRect();
    const bw = replays.width || 72, bh = replays.height || 28;
    const portrait = w < h;
    root.style.setProperty('--replays-x', (portrait ? full.x + full.w + 0.25 * c : full.x + (full.w - bw) / 2) + 'px');
    root.style.setProperty('--replays-y', (portrait ? full.y + (full.h - bh) / 2 : full.y + full.h + 0.25 * c) + 'px');

    place($('touch-move'), cross.x, cross.y, cross.s, cross.s);
    const cells = {up: [1, 0], left: [0, 1], right: [2, 1], down: [1, 2], 'down-left': [0, 2], 'down-right': [2, 2]};
    for (const key of $('touch-move').children) {
      const name = Object.keys(cells).find((n) => key.classList.contains(n));
      const [col, line] = cells[name];
      place(key, col * c, line * c, c, c);
    }
    place($('touch-turn'), turn.x, turn.y, turn.s, turn.s);
    const d = 1.5 * c;
    place(document.querySelector('#touch-turn .turn-left'), 0, turn.s - d, d, d);
    place(document.querySelector('#touch-turn .turn-right'), turn.s - d, 0, d, d);
    place($('touch-pause'), pause.x, pause.y, pause.w, pause.h);
    place($('touch-fullscreen'), full.x, full.y, full.w, full.h);

    // Where each control takes touches: its own box, and a margin around the round and small
    // keys so that a thumb a little off still presses them (the cross's keys touch each other).
    controls = [];
    for (const element of $('touch').querySelectorAll('.touch-key')) {
      const box = element.getBoundingClientRect();
      const round = element.classList.contains('round');
      controls.push({element, bits: bitsOf(element), round, x: box.left, y: box.top, w: box.width, h: box.height,
                     slack: element.classList.contains('arrow') || element.classList.contains('corner') ? 0.15 * c :
                         round ? 0.3 * c : 0.15 * c});
    }
  }

  // The control a finger at (x, y) is on: the nearest within its margin.
  function controlAt(x, y) {
    let best = null;
    let bestDistance = Infinity;
    for (const control of controls) {
      let distance;
      if (control.round) {
        const r = control.w / 2;
        distance = Math.max(0, Math.hypot(x - control.x - r, y - control.y - r) - r);
      } else {
        const dx = Math.max(control.x - x, 0, x - control.x - control.w);
        const dy = Math.max(control.y - y, 0, y - control.y - control.h);
        distance = Math.hypot(dx, dy);
      }
      if (distance <= control.slack && distance < bestDistance) {
        best = control;
        bestDistance = distance;
      }
    }
    return best;
  }

  // ---- fingers ----
  function update() {
    let now = 0;
    const touched = new Set();
    for (const control of fingers.values()) {
      if (!control) continue;
      now |= control.bits;
      touched.add(control.element);
    }
    for (const control of controls) control.element.classList.toggle('held', touched.has(control.element));
    const pressed = now & ~held;
    held = now;
    if (pressed && vibration && typeof navigator.vibrate === 'function') {
      try {
        navigator.vibrate(12);
      } catch (error) { /* not allowed yet */ }
    }
    if (send) send(held);
  }

  function onTouch(event) {
    if (!shown) show();
    // Every finger plays, but for those on the replay list and its button.
    const onControls = !(event.target instanceof Element && event.target.closest('#replays-panel, #replays-button'));
    const ended = event.type === 'touchend' || event.type === 'touchcancel';
    for (const touch of event.changedTouches) {
      if (ended) {
        const control = fingers.get(touch.identifier);
        fingers.delete(touch.identifier);
        if (event.type === 'touchend' && control && control.element.id === 'touch-fullscreen') toggleFullScreen();
      } else if (event.type === 'touchstart' && !onControls) {
        continue;  // the replay list and the like keep their own touches
      } else if (event.type === 'touchstart' || fingers.has(touch.identifier)) {
        fingers.set(touch.identifier, controlAt(touch.clientX, touch.clientY));
      }
    }
    if (onControls && event.cancelable) event.preventDefault();
    update();
  }

  function releaseAll() {
    fingers.clear();
    update();
  }

  // ---- full screen ----
  function toggleFullScreen() {
    const doc = document;
    const active = doc.fullscreenElement || doc.webkitFullscreenElement;
    try {
      if (active) {
        (doc.exitFullscreen || doc.webkitExitFullscreen).call(doc);
      } else {
        const request = root.requestFullscreen || root.webkitRequestFullscreen;
        const result = request && request.call(root, {navigationUI: 'hide'});
        if (result && result.catch) result.catch(() => {});
      }
    } catch (error) { /* refused: the page stays as it is */ }
  }

  function show() {
    if (shown) return;
    shown = true;
    root.classList.add('touch');
    $('touch').hidden = false;
    layout();
    if (send) send(held);
  }

  for (const type of ['touchstart', 'touchmove', 'touchend', 'touchcancel'])
    document.addEventListener(type, onTouch, {passive: false});
  document.addEventListener('contextmenu', (event) => {
    if (shown) event.preventDefault();
  });
  window.addEventListener('resize', layout);
  window.addEventListener('orientationchange', () => setTimeout(layout, 100));
  if (window.visualViewport) window.visualViewport.addEventListener('resize', layout);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') releaseAll();
  });
  window.addEventListener('blur', releaseAll);

  window.kubeloTouch = {
    get shown() {
      return shown;
    },
    // `hand(bits, shown)` gives the game the buttons held; called at once and on every change.
    connect(hand) {
      send = (bits) => hand(bits, shown);
      send(held);
    },
    setVibration(on) {
      vibration = on;
    },
  };

  if (touchScreen()) {
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', show);
    else
      show();
  }
})();
