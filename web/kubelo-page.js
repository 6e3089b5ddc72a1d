// The page around the game: checks that the browser can run it, downloads the program and the
// data with a loading bar (the music of the play modes only once the title is up), keeps what
// it downloaded for visits without a network (Cache Storage and the service worker
// kubelo-sw.js, which also brings a new build in at the next start, never during a game),
// keeps the player's files (save file and replays) in IndexedDB, shows the frames the game
// composes, hands it the touch controls' buttons (kubelo-touch.js), starts the sound on the
// first touch or key, lets the player download replays, opens a match server's room from a
// link (?room=CODE, ?watch=CODE; the game reaches the server through a WebSocket) and shows the
// room's link with a button that copies it, and serves the test interface (query options;
// results in #status, #result, #shot, #replays).
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  // The page's words in the game's language (kubelo-page-texts.js).
  const words = (name) => window.kubeloPageTexts.text(name);
  const canvas = $('canvas');
  const SAVE_FOLDER = '/persist';  // kept in IndexedDB across visits
  const REPLAY_FOLDER = SAVE_FOLDER + '/replays';

  function showMessage(text) {
    $('loading').hidden = true;
    const box = $('message');
    box.textContent = text;
    box.hidden = false;
  }

  // ---- can this browser run the game? ----
  // WebAssembly with its SIMD instructions, which the game's drawing is compiled with.
  function browserProblem() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.validate !== 'function')
      return 'WebAssembly';
    // (module (func (result v128) (v128.const i32x4 0 0 0 0)))
    const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0,
                                 253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);
    if (!WebAssembly.validate(simd)) return 'WebAssembly SIMD';
    if (!canvas.getContext || !canvas.getContext('2d')) return 'canvas';
    if (typeof fetch !== 'function' || typeof Promise !== 'function') return 'fetch';
    return null;
  }

  // ---- query options (the test interface) ----
  const query = new URLSearchParams(location.search);
  const wants = (name) => query.has(name);
  const option = (name) => query.get(name);

  // ---- downloads with a loading bar ----
  const progress = {total: 0, done: 0, known: true};
  function showProgress() {
    const share = progress.total > 0 ? Math.min(1, progress.done / progress.total) : 0;
    $('loading-fill').style.width = (share * 100).toFixed(1) + '%';
    $('loading-percent').textContent = progress.total > 0 ? Math.floor(share * 100) + '%' : '';
  }

  async function download(url, init) {
    const response = await fetch(url, init);
    if (!response.ok) throw new Error(url + ': ' + response.status + ' ' + response.statusText);
    const length = Number(response.headers.get('Content-Length')) || 0;
    progress.total += length;
    if (!response.body || !response.body.getReader) {
      const bytes = new Uint8Array(await response.arrayBuffer());
      progress.done += length;
      showProgress();
      return bytes;
    }
    const reader = response.body.getReader();
    const parts = [];
    let received = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      parts.push(value);
      received += value.length;
      progress.done += value.length;
      showProgress();
    }
    const bytes = new Uint8Array(received);
    let at = 0;
    for (const part of parts) {
      bytes.set(part, at);
      at += part.length;
    }
    return bytes;
  }

  // ---- this build's files, kept for visits without a network ----
  // The build (kubelo-build.js, written by scripts/web.sh) names its version and its files:
  // `files` are needed before the title, `late` (the music of the play modes) after it. What
  // the page downloads goes into the Cache Storage of this version, where the service worker
  // finds it (so nothing is downloaded twice) and serves it on later visits.
  const build = self.KUBELO_BUILD || {version: 'unversioned', files: [], late: [], lateFiles: []};
  const CACHE = 'kubelo-' + build.version;
  const canKeep = typeof caches === 'object' && location.protocol !== 'file:' && build.version !== 'unversioned';
  let cachePromise = null;
  const buildCache = () => cachePromise || (cachePromise = canKeep ? caches.open(CACHE).catch(() => null) :
      Promise.resolve(null));
  const TYPES = {js: 'text/javascript', wasm: 'application/wasm', pak: 'application/octet-stream'};

  // The bytes of one of the build's files: from the cache when it is there, else downloaded
  // (checked against the server's copy rather than an old one in the browser's HTTP cache) and
  // then kept.
  async function buildFile(url) {
    const cache = await buildCache();
    const absolute = new URL(url, location.href).href;
    if (cache) {
      try {
        const kept = await cache.match(absolute);
        if (kept) {
          const bytes = new Uint8Array(await kept.arrayBuffer());
          progress.total += bytes.length;
          progress.done += bytes.length;
          showProgress();
          return bytes;
        }
      } catch (error) { /* download it instead */ }
    }
    const bytes = await download(url, {cache: 'no-cache'});
    if (cache) {
      const type = TYPES[url.split('.').pop()] || 'application/octet-stream';
      cache.put(absolute, new Response(bytes, {headers: {'Content-Type': type, 'Content-Length': String(bytes.length)}}))
          .catch(() => {});
    }
    return bytes;
  }

  // The service worker: once this build is all in the cache, it serves the page on later
  // visits. A newer build that it has fetched meanwhile takes over here, before the game starts
  // (the page loads again), so a game never changes build in its middle.
  const workers = canKeep && 'serviceWorker' in navigator && window.isSecureContext;
  async function registerWorker() {
    if (!workers) return;
    try {
      await navigator.serviceWorker.register('kubelo-sw.js');
    } catch (error) {
      console.warn('kubelo: no offline copy', error);
    }
  }

  function waitForState(worker, states, ms) {
    return new Promise((resolve) => {
      const check = () => {
        if (states.includes(worker.state)) {
          worker.removeEventListener('statechange', check);
          resolve(true);
        }
      };
      worker.addEventListener('statechange', check);
      check();
      if (ms) setTimeout(() => resolve(false), ms);
    });
  }

  async function takeNewerBuild() {
    if (!workers) return false;
    let registration;
    try {
      registration = await navigator.serviceWorker.getRegistration();
    } catch (error) {
      return false;
    }
    if (!registration) {
      // Files kept by earlier visits whose worker never came are of no use any more.
      try {
        for (const name of await caches.keys())
          if (name.startsWith('kubelo-') && name !== CACHE) await caches.delete(name);
      } catch (error) { /* nothing to tidy */ }
      return false;
    }
    // Ask for a newer build (a short wait: without a network it fails at once, and a slow one
    // does not hold the game up), then let one being fetched finish.
    if (navigator.onLine !== false) {
      await Promise.race([registration.update().catch(() => {}), new Promise((r) => setTimeout(r, 3000))]);
    }
    const next = registration.installing || registration.waiting;
    if (!next) return false;
    if (next.state !== 'installed') {
      $('loading-percent').textContent = '';
      await waitForState(next, ['installed', 'activating', 'activated', 'redundant']);
      if (next.state === 'redundant') return false;  // it could not be fetched: the kept build plays
    }
    // (Never twice in a row: a page that came back with yet another build waiting plays.)
    try {
      if (Date.now() - (Number(sessionStorage.getItem('kubelo-took-over')) || 0) < 15000) return false;
      sessionStorage.setItem('kubelo-took-over', String(Date.now()));
    } catch (error) {
      return false;
    }
    const changed = new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve,
                                                                                       {once: true}));
    next.postMessage('take-over');
    await Promise.race([changed, new Promise((r) => setTimeout(r, 5000))]);
    location.reload();
    return true;
  }

  // ---- the frames ----
  const context = canvas.getContext('2d', {alpha: false});
  const image = context ? context.createImageData(800, 600) : null;
  let framesShown = 0;
  let lateAfterPass = 0;  // the late files are fetched once this pass is shown (the title's)
  const markPass = wants('mark') ? Number(option('mark')) : 0;

  // The frame is put straight from the program's memory, through an ImageData over it (made
  // again when the memory grows, which gives it a new buffer).
  let frameView = null;
  function showFrame(pointer, width, height) {
    if (!image || width !== 800 || height !== 600) return;
    const buffer = Module.HEAPU8.buffer;
    if (!frameView || frameView.buffer !== buffer || frameView.pointer !== pointer) {
      frameView = {buffer, pointer,
                   image: new ImageData(new Uint8ClampedArray(buffer, pointer, width * height * 4), width, height)};
    }
    context.putImageData(frameView.image, 0, 0);
    if (++framesShown === 1) performance.mark('kubelo-first-frame');
    if (markPass > 0 && framesShown === markPass)
      $('mark').textContent = String(Math.round(performance.now()));
    if (lateAfterPass > 0 && framesShown >= lateAfterPass) {
      lateAfterPass = 0;
      setTimeout(fetchLateFiles, 0);
    }
    if (shotsWanted) collectShots();
  }

  // Shots the game wrote into /shots become data URLs in #shot, one line each in pass order.
  const shotsWanted = wants('shot-at');
  const shotsTaken = new Map();
  function collectShots() {
    let names;
    try {
      names = Module.FS.readdir('/shots').filter((name) => name.endsWith('.png') && !shotsTaken.has(name));
    } catch (error) {
      return;
    }
    if (names.length === 0) return;
    for (const name of names) {
      const bytes = Module.FS.readFile('/shots/' + name);
      shotsTaken.set(name, 'data:image/png;base64,' + base64(bytes));
    }
    $('shot').textContent = [...shotsTaken.keys()].sort().map((name) => shotsTaken.get(name)).join('\n');
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }

  // ---- touch controls, sound, and the music that comes after the title ----
  // The touch controls' buttons go to the game as soon as it runs; the game reads them once per
  // pass, and each change it read is logged with that pass (the test interface compares them
  // with the desktop's input script).
  const touchLog = [];
  let touchBits = 0;
  let touchShown = false;
  function handTouch(bits, shown) {
    touchBits = bits;
    touchShown = shown;
    if (running && Module._kubelo_touch) Module._kubelo_touch(bits, shown ? 1 : 0);
  }

  // Browsers hold sound back until the person touches the page or presses a key; the sound
  // starts with the first such touch or key (and again after a phone stopped it while the page
  // was hidden). The game goes on meanwhile and its sounds wait for the output.
  function resumeSound() {
    const sdl = window.Module && Module.SDL2;
    const context = sdl && sdl.audioContext;
    if (context && context.state !== 'running' && context.state !== 'closed') context.resume().catch(() => {});
  }
  for (const type of ['touchend', 'pointerup', 'mousedown', 'keydown', 'click'])
    document.addEventListener(type, resumeSound, true);
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') resumeSound();
  });

  // The music of the play modes and the pictures only they show are fetched once the title is
  // up (the game plays on while they come: the music silent, the pictures not drawn until
  // then); then the offline copy is complete and the service worker takes it. A failed fetch
  // is tried again when the network returns. A run on the virtual clock (the test interface)
  // has them before it starts, as the desktop has every file.
  let lateState = build.late.length ? 'waiting' : 'none';
  async function fetchLateFiles() {
    if (lateState !== 'waiting' && lateState !== 'failed') return;
    lateState = 'fetching';
    try {
      const files = [];
      for (const name of build.late) files.push([name, await buildFile(name)]);
      if (running) {
        for (const [name, bytes] of files) Module.FS.writeFile('/' + name, bytes);
        Module._kubelo_late_files();
      }
      lateState = 'done';
      registerWorker();
    } catch (error) {
      lateState = 'failed';
      console.warn('kubelo: the music is not here yet', error);
      setTimeout(fetchLateFiles, 30000);
    }
  }
  window.addEventListener('online', fetchLateFiles);

  // What a test reads besides the elements.
  const netLog = [];
  window.kubeloPage = {
    netLog,
    version: build.version,
    passesShown: () => framesShown,
    touchLog,
    lateFiles: () => lateState,
  };

  // ---- the player's files in IndexedDB ----
  // The folder /persist lives in the program's memory; its files are copied into IndexedDB
  // (object store "files", keyed by their path inside the folder) whenever they change, and
  // back into the folder before the game starts. Each copy is one transaction begun at once,
  // so a copy started as the page goes away is not left waiting on an earlier step.
  let running = false;
  let database = null;
  const stored = new Map();  // path -> "mtime size" of the copy in IndexedDB
  const storedBytes = new Map();  // path -> the bytes of that copy
  let pendingWrites = 0;
  const afterWrites = [];

  function openDatabase() {
    return new Promise((resolve) => {
      if (typeof indexedDB === 'undefined') return resolve(null);
      let request;
      try {
        request = indexedDB.open('kubelo', 1);
      } catch (error) {
        return resolve(null);
      }
      request.onupgradeneeded = () => request.result.createObjectStore('files');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => resolve(null);
      request.onblocked = () => resolve(null);
    });
  }

  function readStoredFiles(db) {
    return new Promise((resolve) => {
      const files = [];
      const cursor = db.transaction('files', 'readonly').objectStore('files').openCursor();
      cursor.onsuccess = () => {
        const at = cursor.result;
        if (!at) return resolve(files);
        files.push([String(at.key), at.value]);
        at.continue();
      };
      cursor.onerror = () => resolve(files);
    });
  }

  function placeStoredFiles(FS, files) {
    for (const [path, value] of files) {
      if (!value || !(value.data instanceof Uint8Array) || path.includes('..') || path.startsWith('/')) continue;
      const parts = path.split('/');
      let folder = SAVE_FOLDER;
      for (const part of parts.slice(0, -1)) {
        folder += '/' + part;
        try { FS.mkdir(folder); } catch (error) { /* already there */ }
      }
      FS.writeFile(SAVE_FOLDER + '/' + path, value.data);
      if (path === 'kubelo-settings.toml') window.kubeloPageTexts.learnFromSettings(value.data);
      const stat = FS.stat(SAVE_FOLDER + '/' + path);
      stored.set(path, stat.mtime.getTime() + ' ' + stat.size);
      storedBytes.set(path, value.data);
    }
  }

  function savedFiles(FS, folder, prefix, out) {
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..' || name.endsWith('.tmp')) continue;
      const stat = FS.stat(folder + '/' + name);
      if (FS.isDir(stat.mode)) savedFiles(FS, folder + '/' + name, prefix + name + '/', out);
      else if (FS.isFile(stat.mode)) out.set(prefix + name, stat.mtime.getTime() + ' ' + stat.size);
    }
    return out;
  }

  // Copies what changed in /persist since the last copy; `then` runs once it is stored.
  function persist(then) {
    if (then) afterWrites.push(then);
    const done = () => {
      if (pendingWrites === 0) afterWrites.splice(0).forEach((f) => f());
    };
    if (!database || !Module.FS) return done();
    const FS = Module.FS;
    let now;
    try {
      now = savedFiles(FS, SAVE_FOLDER, '', new Map());
    } catch (error) {
      return done();
    }
    const changed = [];
    for (const [path, mark] of now) {
      if (stored.get(path) === mark) continue;
      const data = FS.readFile(SAVE_FOLDER + '/' + path);
      const before = storedBytes.get(path);
      stored.set(path, mark);
      // The save file is written again every few seconds, mostly with the same bytes.
      if (before && before.length === data.length && before.every((byte, i) => byte === data[i])) continue;
      changed.push([path, mark, data]);
      if (path === 'kubelo-settings.toml') window.kubeloPageTexts.learnFromSettings(data);
    }
    const gone = [...stored.keys()].filter((path) => !now.has(path));
    if (changed.length === 0 && gone.length === 0) return done();
    let transaction;
    try {
      transaction = database.transaction('files', 'readwrite');
    } catch (error) {
      return done();
    }
    const files = transaction.objectStore('files');
    for (const [path, mark, data] of changed) {
      files.put({data, mtime: Number(mark.split(' ')[0])}, path);
      storedBytes.set(path, data);
    }
    for (const path of gone) {
      files.delete(path);
      stored.delete(path);
      storedBytes.delete(path);
    }
    ++pendingWrites;
    const finished = (ok) => {
      --pendingWrites;
      if (!ok) {
        console.warn('kubelo: cannot keep the files in IndexedDB', transaction.error);
        stored.clear();  // copy everything again next time
        storedBytes.clear();
      }
      done();
    };
    transaction.oncomplete = () => finished(true);
    transaction.onabort = () => finished(false);
    transaction.onerror = () => {};
  }

  // The page may be closed while hidden: the game writes its save file now, and the files go to
  // IndexedDB at once.
  function suspend() {
    if (!running) return;
    try {
      Module._kubelo_suspend();
    } catch (error) {
      console.warn('kubelo: cannot save before the page goes', error);
    }
    persist();
  }
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') suspend();
  });
  window.addEventListener('pagehide', suspend);
  // A page restored from the back-forward cache after its game ended starts again.
  window.addEventListener('pageshow', (event) => {
    if (event.persisted && !running) location.reload();
  });

  // ---- a match server's room ----
  // The match server: the `server` option, else the server that served this page (a match
  // server serves the browser build on the TCP port of its own number), as HOST:PORT.
  function serverAddress() {
    if (wants('server')) return option('server');
    const host = location.hostname.includes(':') ? '[' + location.hostname + ']' : location.hostname;
    return host + ':' + (location.port || (location.protocol === 'https:' ? '443' : '80'));
  }
  // A replay the server keeps is named as the server names them (never a path); other
  // replay options name a file relative to the page, as before.
  const SERVER_REPLAY = /^[0-9]{8}-[0-9]{6}-[0-9]{6}-[a-z-]+\.kbr$/;
  function replayUrl(name) {
    return SERVER_REPLAY.test(name) ? 'replays/' + name : name;
  }

  // The game names the room's link while it plays or watches one ("" once it left).
  let roomLink = '';
  function showRoomLink(link) {
    roomLink = link;
    $('link-text').textContent = link;
    $('link').hidden = !link;
  }
  $('link-copy').addEventListener('click', async () => {
    const button = $('link-copy');
    let copied = false;
    try {
      if (navigator.clipboard && window.isSecureContext) {
        await navigator.clipboard.writeText(roomLink);
        copied = true;
      }
    } catch (error) { /* the older way below */ }
    if (!copied) {
      // Pages over plain HTTP have no clipboard interface: the text is selected and copied.
      const range = document.createRange();
      range.selectNodeContents($('link-text'));
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
      try {
        copied = document.execCommand('copy');
      } catch (error) {
        copied = false;
      }
    }
    if (copied) {
      button.textContent = words('copied');
      setTimeout(() => { button.textContent = words('copyLink'); }, 1500);
    }
    canvas.focus();
  });

  // ---- replays to download ----
  function replayFiles() {
    try {
      return Module.FS.readdir(REPLAY_FOLDER).filter((name) => !name.startsWith('.') &&
          Module.FS.isFile(Module.FS.stat(REPLAY_FOLDER + '/' + name).mode)).sort();
    } catch (error) {
      return [];
    }
  }

  function fillReplayList() {
    const list = $('replays-list');
    list.textContent = '';
    const names = Module.FS ? replayFiles() : [];
    if (names.length === 0) {
      const item = document.createElement('li');
      item.textContent = words('noReplays');
      list.appendChild(item);
      return;
    }
    for (const name of names.reverse()) {
      const bytes = Module.FS.readFile(REPLAY_FOLDER + '/' + name);
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      link.download = name;
      link.textContent = name;
      const item = document.createElement('li');
      item.appendChild(link);
      list.appendChild(item);
    }
  }

  $('replays-button').addEventListener('click', () => {
    const panel = $('replays-panel');
    if (panel.hidden) fillReplayList();
    panel.hidden = !panel.hidden;
    canvas.focus();
  });
  $('replays-close').addEventListener('click', () => {
    $('replays-panel').hidden = true;
    canvas.focus();
  });

  // ---- the run ----
  let lastLine = '';
  const errors = [];

  let finished = false;
  function finish(status) {
    running = false;
    if (finished) return;
    finished = true;
    persist(() => {
      if (wants('check')) $('result').textContent = lastLine;
      if (wants('profile')) {
        try {
          $('profile').textContent = Module.UTF8ToString ? new TextDecoder().decode(Module.FS.readFile('/profile.json')) : '';
        } catch (error) {
          $('profile').textContent = '';
        }
      }
      if (wants('netstats')) {
        try {
          $('netstats').textContent = new TextDecoder().decode(Module.FS.readFile('/net-stats.json'));
        } catch (error) {
          $('netstats').textContent = '';
        }
      }
      if (wants('replays'))
        $('replays').textContent = replayFiles().map((name) =>
            name + ' ' + base64(Module.FS.readFile(REPLAY_FOLDER + '/' + name))).join('\n');
      if (shotsWanted) collectShots();
      $('status').textContent = status === 0 || status === 3 ? 'done' : 'error ' + status + ': ' + errors.join(' / ');
      if (!wants('frames') && !wants('check') && status === 0) showMessage(words('ended'));
    });
  }

  function fail(text) {
    running = false;
    $('status').textContent = 'error: ' + text;
    showMessage(words('couldNotRun') + text);
  }

  function gameArguments(files) {
    const args = ['--save', SAVE_FOLDER + '/kubelo.sav'];
    if (files.input) args.push('--headless', '--input', files.input);
    if (wants('frames')) args.push('--frames', option('frames'));
    if (shotsWanted) args.push('--shot-at', option('shot-at'), '--shot-dir', '/shots');
    if (files.replay) {
      args.push('--replay', files.replay);
      if (wants('check') && !files.input) args.push('--headless');
    }
    if (wants('lang')) args.push('--lang', option('lang'));
    if (wants('bot')) args.push('--bot', option('bot'));
    if (wants('bot2')) args.push('--bot2', option('bot2'));
    // Tests: a computer host starts its matches at this life (short matches).
    if (wants('net-test-life')) args.push('--net-test-life', option('net-test-life'));
    // A link into a room: the game meets there through the match server. A test's run
    // (`frames`) ends with the session; a player's goes on at the online menu.
    if (wants('room') || wants('watch')) {
      args.push('--server', serverAddress(), wants('watch') ? '--watch' : '--room',
                wants('watch') ? option('watch') : option('room'));
      if (!wants('frames')) args.push('--net-stay');
    }
    if (wants('profile')) args.push('--profile', '/profile.json');
    if (wants('netstats')) args.push('--net-stats', '/net-stats.json');
    return args;
  }

  async function start() {
    const problem = browserProblem();
    if (problem) {
      $('status').textContent = 'error: no ' + problem;
      showMessage(words('browserLacks')(problem));
      return;
    }
    if (location.protocol === 'file:') {
      fail(words('needsServer'));
      return;
    }
    performance.mark('kubelo-start');
    if (await takeNewerBuild()) return;  // the page loads again with the newer build
    performance.mark('kubelo-checked');
    const names = ['kubelo_a.pak', 'kubelo_b.pak', 'kubelo_c.pak'];
    const extra = {};
    if (wants('input')) extra.input = option('input');
    if (wants('replay')) extra.replay = replayUrl(option('replay'));
    // The program is compiled as soon as it is here, while the data still comes.
    let wasm, data, given, program;
    try {
      [wasm, data, given, program] = await Promise.all([
        buildFile('kubelo.wasm').then((bytes) => WebAssembly.compile(bytes)),
        Promise.all(names.map((name) => buildFile('dat/' + name))),
        Promise.all(Object.values(extra).map((url) => download(url))),
        buildFile('kubelo.js'),
      ]);
    } catch (error) {
      fail(words('downloadFailed') + error.message);
      return;
    }
    performance.mark('kubelo-downloaded');
    let late = [];
    if (lateState === 'waiting' && wants('input')) {
      try {
        late = await Promise.all(build.late.map((name) => buildFile(name)));
      } catch (error) {
        fail('ダウンロードできませんでした (download failed): ' + error.message);
        return;
      }
      lateState = 'done';
    }
    if (lateState === 'none' || lateState === 'done') registerWorker();
    // The files kept from earlier visits, read while nothing else waits on them.
    database = await openDatabase();
    const storedFiles = database ? await readStoredFiles(database) : [];
    const files = {};
    window.Module = {
      canvas,
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm))
            .catch((error) => fail('内部エラー (internal error): ' + error));
        return {};
      },
      noInitialRun: true,
      print(text) {
        lastLine = text;
        // The online lines, with the time since the page's start (benchmarks read them).
        if (text.startsWith('net: ')) netLog.push([Math.round(performance.now()), text]);
        console.log(text);
      },
      printErr(text) {
        errors.push(text);
        if (errors.length > 20) errors.shift();
        console.warn(text);
      },
      kubeloShowFrame: showFrame,
      // The files the page fetches after the title, by the names the game asks for; a test may
      // ask the virtual clock to keep a player's pace, so that its touches come at a player's
      // speed.
      kubeloLateFiles: Object.fromEntries(build.lateFiles.map((name) => [name, true])),
      kubeloPaced: wants('pace'),
      kubeloTitleReached() {
        // Once the title has been on the screen for half a second.
        lateAfterPass = framesShown + 30;
      },
      kubeloTouchRead(bits) {
        touchLog.push([framesShown + 1, bits]);
      },
      kubeloRoomLink: showRoomLink,
      kubeloVibration(on) {
        if (window.kubeloTouch) kubeloTouch.setVibration(on);
      },
      // The game has shut down; main returns right after, then the page takes over.
      kubeloEnded() {
        running = false;
        setTimeout(() => finish(0), 0);
      },
      preRun: [() => {
        const FS = Module.FS;
        FS.mkdir('/dat');
        names.forEach((name, i) => FS.writeFile('/dat/' + name, data[i]));
        late.forEach((bytes, i) => FS.writeFile('/' + build.late[i], bytes));
        FS.mkdir('/query');
        FS.mkdir('/shots');
        Object.keys(extra).forEach((key, i) => {
          files[key] = '/query/' + key + '-' + (extra[key].split('/').pop() || 'file');
          FS.writeFile(files[key], given[i]);
        });
        FS.mkdir(SAVE_FOLDER);
        if (!database) {
          console.warn('kubelo: no IndexedDB here; the save file lasts this visit only');
          return;
        }
        placeStoredFiles(FS, storedFiles);
      }],
      onRuntimeInitialized() {
        performance.mark('kubelo-compiled');
        $('loading').hidden = true;
        running = true;
        canvas.focus();
        handTouch(touchBits, touchShown);
        if (late.length) Module._kubelo_late_files();
        // A page can be closed at any moment, its last events not always run to their end: every
        // two seconds the game writes its save file as its shut-down would, and what changed
        // goes to IndexedDB.
        setInterval(() => {
          if (!running) return;
          try {
            Module._kubelo_suspend();
          } catch (error) {
            console.warn('kubelo: cannot save', error);
          }
          persist();
        }, 2000);
        try {
          Module.callMain(gameArguments(files));
        } catch (error) {
          if (error && error.name === 'ExitStatus') return;
          fail(String(error));
        }
      },
      onExit: finish,
      onAbort(what) {
        fail(words('internalError') + what + (errors.length ? '\n' + errors.join('\n') : ''));
      },
    };
    if (window.kubeloTouch) kubeloTouch.connect(handTouch);
    // The game mixes at 44.1 kHz: sound output at that rate leaves any change of rate to the
    // browser's own resampler instead of SDL's, in the program, on the page's one thread.
    try {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (Context && !wants('input')) Module.SDL2 = {audioContext: new Context({sampleRate: 44100})};
    } catch (error) { /* SDL makes its own */ }
    const script = document.createElement('script');
    script.src = URL.createObjectURL(new Blob([program], {type: 'text/javascript'}));
    script.onerror = () => fail(words('cannotLoadProgram'));
    document.body.appendChild(script);
  }

  start();
})();
