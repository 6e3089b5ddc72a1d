#!/usr/bin/env python3
"""The page on a phone, in headless Chromium with touch emulation and a phone's viewport.

  touch     portrait and landscape: the frame keeps 4:3, the controls (elements with
            data-button) lie around it inside the screen, large enough for thumbs, and the page
            does not scroll; then a game on the input-script clock, kept at a player's pace, is
            played by touches alone (menus, a long held left, down held while turning, pause):
            the passes at which the game read each change of the touched buttons make a desktop
            input script, and build/kubelo --headless given that script shows the same pixels
            in the same passes; a held touch is held for every pass between (so it repeats as a
            held key does), and a press vibrates
  offline   a first visit counts what was fetched before the title (at most 8 MB gzip-compressed,
            the music of the play modes not among it) and leaves a service worker with the whole
            build; the next visit starts with no server at all and fetches the music from the
            kept copy; a new build put on the server during that game is fetched in the
            background without touching the running game, and the next start runs it

  vibration on a touch screen the options screen turns vibration off: presses stop vibrating and
            the settings file keeps it

Usage: tests/web/phone_test.py [--only touch|vibration|offline] [--keep DIR]
Prints one line per check and closes with 'phone: N passed, N failed'.
"""
import argparse
import gzip
import json
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_test  # noqa: E402  (the server, Chromium over its pipe, the PNG comparison)

ROOT = web_test.ROOT
BUTTONS = ('left', 'right', 'down', 'up', 'turn-left', 'turn-right', 'pause', 'decide', 'cancel')
# The bits the page logs, as the input script's controls.
SCRIPT_KEYS = ((1, 'left'), (2, 'right'), (4, 'down'), (8, 'up'), (16, 'z'), (32, 'x'), (64, 'space'))
PHONES = {'portrait': (390, 844), 'landscape': (844, 390)}
BEFORE_TITLE_LIMIT = 8_000_000  # bytes, gzip-compressed


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=''):
        print('phone: %-56s %s%s' % (name, 'ok' if ok else 'FAILED', ('  ' + detail) if detail else ''), flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1


class Phone(web_test.Chromium):
    """A Chromium tab with a phone's viewport and touch screen."""

    def __init__(self, profile, size):
        super().__init__(profile, size)
        self.fingers = {}

    def open(self, url, size=None):
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        if size:
            self.call('Emulation.setDeviceMetricsOverride', {'width': size[0], 'height': size[1],
                                                             'deviceScaleFactor': 2, 'mobile': True})
            self.call('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 5})
        # Vibrations are counted rather than felt.
        self.call('Page.enable')
        self.call('Page.addScriptToEvaluateOnNewDocument', {'source': (
            'window.__vibrations = 0; navigator.vibrate = function () { window.__vibrations++; return true; };')})
        self.call('Page.navigate', {'url': url})

    def wait_for(self, expression, timeout=120, what=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except RuntimeError:  # the page is loading again
                value = None
            if value:
                return value
            time.sleep(0.02)
        raise TimeoutError(what or expression)

    def evaluate_async(self, expression, timeout=60):
        result = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True}, timeout=timeout)
        return result.get('result', {}).get('value')

    # Each event lists every finger still down; Chromium presses, moves or lifts the fingers
    # that differ from the event before.
    def _send(self, kind):
        points = [{'x': x, 'y': y, 'id': finger} for finger, (x, y) in sorted(self.fingers.items())]
        if not points:
            kind = 'touchEnd'
        self.call('Input.dispatchTouchEvent', {'type': kind, 'touchPoints': points})

    def press(self, finger, point):
        self.fingers[finger] = point
        self._send('touchStart')

    # (Chromium lifts no finger that a later event leaves out: only all fingers together.)
    def release_all(self):
        self.fingers.clear()
        self._send('touchEnd')


def control_centre(phone, name):
    """The middle of the control that does exactly this one job, or of the first that does it."""
    return phone.evaluate('''(() => {
        const all = [...document.querySelectorAll('[data-button]')];
        const own = all.find((e) => e.dataset.button.split(/\\s+/).includes(%s));
        const box = own.getBoundingClientRect();
        return [box.left + box.width / 2, box.top + box.height / 2];
    })()''' % json.dumps(name))


def check_layout(checks, phone, orientation):
    layout = phone.evaluate('''(() => {
        const rect = (e) => { const b = e.getBoundingClientRect(); return [b.left, b.top, b.width, b.height]; };
        const visible = (e) => getComputedStyle(e).display !== 'none' && e.offsetParent !== null;
        return {
            view: [innerWidth, innerHeight],
            scroll: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
            canvas: rect(document.getElementById('canvas')),
            controls: [...document.querySelectorAll('[data-button], #touch-fullscreen, #replays-button')]
                .filter(visible).map((e) => ({buttons: (e.dataset.button || e.id).split(/\\s+/), rect: rect(e)})),
        };
    })()''')
    width, height = layout['view']
    cx, cy, cw, ch = layout['canvas']
    named = set(name for control in layout['controls'] for name in control['buttons'])
    checks.check('%s: every button has a control' % orientation, named >= set(BUTTONS),
                 'missing %s' % sorted(set(BUTTONS) - named) if not named >= set(BUTTONS) else '')
    checks.check('%s: the frame keeps 4:3 and fills a side' % orientation,
                 abs(cw * 3 - ch * 4) <= 4 and (cw >= width * 0.5 if orientation == 'landscape' else cw >= width - 1),
                 'frame %.0f x %.0f in %d x %d' % (cw, ch, width, height))
    problems = []
    for control in layout['controls']:
        x, y, w, h = control['rect']
        name = ' '.join(control['buttons'])
        if x < -0.5 or y < -0.5 or x + w > width + 0.5 or y + h > height + 0.5:
            problems.append('%s outside the screen' % name)
        if x < cx + cw - 0.5 and cx < x + w - 0.5 and y < cy + ch - 0.5 and cy < y + h - 0.5:
            problems.append('%s over the frame' % name)
        if min(w, h) < 40 and name != 'replays-button':
            problems.append('%s only %.0f px' % (name, min(w, h)))
    checks.check('%s: controls around the frame, thumb-sized' % orientation, not problems, '; '.join(problems[:4]))
    checks.check('%s: nothing to scroll' % orientation,
                 layout['scroll'][0] <= width and layout['scroll'][1] <= height, 'page %s' % layout['scroll'])


def desktop_script(log):
    """The input script that holds the keys the page read, from the passes it read them."""
    lines, before = [], 0
    for number, bits in log:
        for bit, key in SCRIPT_KEYS:
            if (bits ^ before) & bit:
                lines.append('%d %s %s\n' % (number, key, '+' if bits & bit else '-'))
        before = bits
    return lines


def held_spans(log, bit):
    """[(first pass, last pass)] of each stretch the bit was held."""
    spans, start = [], None
    for i, (number, bits) in enumerate(log):
        if bits & bit and start is None:
            start = number
        if not bits & bit and start is not None:
            spans.append((start, number - 1))
            start = None
    return spans


def test_touch(checks, port, work):
    # The game on the virtual clock (no keys from the script: the touches do it all), kept at a
    # player's pace so that each touch comes at the pass this plan means.
    shots, last = [470, 560, 650], 660
    for orientation, size in PHONES.items():
        profile = os.path.join(work, 'profile-touch-' + orientation)
        phone = Phone(profile, size)
        try:
            phone.open('http://127.0.0.1:%d/index.html?input=test/no-keys.txt&pace&frames=%d&shot-at=%s' %
                       (port, last, ','.join(map(str, shots))), size)
            phone.wait_for('window.kubeloPage && kubeloPage.passesShown() > 0', what='the first frame')
            check_layout(checks, phone, orientation)
            with open(os.path.join(work, 'page-%s.png' % orientation), 'wb') as f:
                f.write(phone.screenshot())
            centre = {name: control_centre(phone, name) for name in BUTTONS}

            def at(number):
                phone.wait_for('kubeloPage.passesShown() >= %d || document.getElementById("status").textContent' %
                               number, what='pass %d' % number)

            def tap(name, number, hold=3):
                at(number)
                phone.press(1, centre[name])
                at(number + hold)
                phone.release_all()

            # Title, main menu, the endless mode's setup (as tests/scripts/menus_to_endless.txt).
            tap('decide', 280)
            tap('decide', 292)
            tap('down', 304)
            tap('decide', 316)
            tap('decide', 328)
            tap('decide', 340)
            # In play: left held long enough to repeat; down held while a second finger turns one
            # way, then slides to the other turn; pause.
            at(420)
            phone.press(1, centre['left'])
            at(500)
            phone.release_all()
            at(515)
            phone.press(1, centre['down'])
            at(525)
            phone.press(2, centre['turn-right'])
            at(540)
            phone.press(2, centre['turn-left'])
            at(555)
            phone.release_all()
            tap('pause', 600)
            phone.wait_for('document.getElementById("status").textContent', timeout=120, what='the end of the run')
            elements = json.loads(phone.evaluate(web_test.READ_ELEMENTS))
            log = phone.evaluate('kubeloPage.touchLog')
            vibrations = phone.evaluate('window.__vibrations')
            if orientation == 'portrait':
                with open(os.path.join(work, 'page-%s-play.png' % orientation), 'wb') as f:
                    f.write(phone.screenshot())
        finally:
            phone.close()

        name = 'touch %s' % orientation
        left = held_spans(log, 1)
        checks.check('%s: left held as one touch for 60+ passes' % name,
                     len(left) == 1 and left[0][1] - left[0][0] >= 60, 'spans %s' % left)
        # In play, down is held once for 30+ passes, and both turns come while it is held.
        down = [span for span in held_spans(log, 4) if span[0] > 400]
        turns = held_spans(log, 16) + held_spans(log, 32)
        taps = [span for span in turns if down and down[0][0] < span[0] <= down[0][1]]
        checks.check('%s: both turns pressed while down is held' % name,
                     len(down) == 1 and down[0][1] - down[0][0] >= 30 and len(taps) == 2,
                     'down %s, turns %s' % (down, turns))
        checks.check('%s: presses vibrate' % name, (vibrations or 0) >= 5, '%s vibrations' % vibrations)
        script = os.path.join(work, 'touched-%s.txt' % orientation)
        with open(script, 'w') as f:
            f.writelines(['# the buttons the page read from its touch controls\n'] + desktop_script(log))
        desktop = os.path.join(work, 'desktop-' + orientation)
        os.makedirs(desktop)
        web_test.run_game('--input', script, '--frames', str(last), '--shot-at', ','.join(map(str, shots)),
                          '--shot-dir', desktop, '--save', os.path.join(desktop, 'kubelo.sav'))
        elements = {key: (value or '').strip() for key, value in elements.items()}
        web_test.compare_shots(checks, name, elements, desktop, shots)


def test_vibration_option(checks, port, work):
    """The options screen of a touch screen turns vibration off: presses stop vibrating at once
    and the settings file keeps it."""
    size = PHONES['portrait']
    phone = Phone(os.path.join(work, 'profile-vibration'), size)
    try:
        phone.open('http://127.0.0.1:%d/index.html?input=test/no-keys.txt&pace&frames=460' % port, size)
        phone.wait_for('window.kubeloPage && kubeloPage.passesShown() > 0', what='the first frame')
        centre = {name: control_centre(phone, name) for name in BUTTONS}

        def tap(name, number):
            phone.wait_for('kubeloPage.passesShown() >= %d' % number, what='pass %d' % number)
            phone.press(1, centre[name])
            phone.wait_for('kubeloPage.passesShown() >= %d' % (number + 3), what='pass %d' % (number + 3))
            phone.release_all()

        # Title, main menu, options; up from the music volume five times reaches the vibration
        # line (keyboard keys, language, online name, back, vibration), and decide turns it off.
        for name, number in (('decide', 280), ('down', 292), ('decide', 304), ('up', 320), ('up', 335), ('up', 350),
                             ('up', 365), ('up', 380), ('decide', 395)):
            tap(name, number)
        phone.wait_for('kubeloPage.passesShown() >= 410', what='pass 410')
        before = phone.evaluate('window.__vibrations')
        tap('down', 415)
        tap('up', 430)
        after = phone.evaluate('window.__vibrations')
        phone.wait_for('document.getElementById("status").textContent', what='the end of the run')
        settings = phone.evaluate('''(() => { try {
            return new TextDecoder().decode(Module.FS.readFile('/persist/kubelo-settings.toml'));
        } catch (error) { return String(error); } })()''')
    finally:
        phone.close()
    checks.check('vibration off in the options: presses stop vibrating', before >= 8 and after == before,
                 '%s vibrations before, %s after' % (before, after))
    checks.check('vibration off is kept in the settings file', 'vibration = false' in (settings or ''),
                 (settings or '')[-120:].replace('\n', ' | '))


def resource_log(phone):
    return phone.evaluate('''[performance.getEntriesByType('navigation')[0], ...performance.getEntriesByType('resource')]
        .filter((e) => e.name.startsWith(location.origin))
        .map((e) => [new URL(e.name).pathname, e.startTime, e.encodedBodySize])''')


def test_offline(checks, port_unused, work):
    site_a = os.path.join(work, 'site-a')
    shutil.copytree(web_test.SITE, site_a)
    server = web_test.serve(site_a)
    port = server.server_address[1]
    profile = os.path.join(work, 'profile-offline')
    url = 'http://127.0.0.1:%d/index.html' % port
    title = first_title_pass()
    with open(os.path.join(site_a, 'kubelo-build.js')) as f:
        version_a = json.loads(f.read().split('=', 1)[1].strip().rstrip(';'))['version']
    try:
        # Visit 1: everything from the server; what came before the title is counted.
        phone = Phone(profile, PHONES['portrait'])
        try:
            phone.open('%s?mark=%d' % (url, title), PHONES['portrait'])
            mark = float(phone.wait_for('document.getElementById("mark").textContent', what='the title'))
            phone.wait_for('kubeloPage.lateFiles() === "done"', what='the music after the title')
            state = phone.evaluate_async('navigator.serviceWorker.ready.then((r) => r.active && r.active.state)')
            if state != 'activated':
                state = phone.evaluate_async('''new Promise((done) => navigator.serviceWorker.ready.then((r) => {
                    const w = r.active; if (w.state === 'activated') return done(w.state);
                    w.addEventListener('statechange', () => w.state === 'activated' && done(w.state));
                    setTimeout(() => done(w.state), 20000); }))''', timeout=30)
            fetched = resource_log(phone)
        finally:
            phone.close()
        checks.check('visit 1: a service worker keeps the build', state == 'activated', str(state))
        before = {}
        for path, start, size in fetched:
            name = path.lstrip('/') or 'index.html'
            if start <= mark:
                before[name] = before.get(name, 0) + size
        packed = 0
        for name in before:
            with open(os.path.join(site_a, name), 'rb') as f:
                packed += len(gzip.compress(f.read(), 6))
        late = [name for name in before if 'late' in name]
        checks.check('before the title: %.2f MB raw, %.2f MB gzip' % (sum(before.values()) / 1e6, packed / 1e6),
                     packed <= BEFORE_TITLE_LIMIT and not late and 'kubelo.wasm' in before,
                     'files %s' % sorted(before))

        # Visit 2: no server at all; the kept build runs, with its music.
        server.shutdown()
        server.server_close()
        server = None
        phone = Phone(profile, PHONES['portrait'])
        try:
            phone.open('%s?mark=%d' % (url, title), PHONES['portrait'])
            shown = phone.wait_for('document.getElementById("mark").textContent || '
                                   'document.getElementById("status").textContent', what='the title offline')
            checks.check('visit 2 without a server reaches the title', shown.isdigit(), shown[:200])
            music = phone.wait_for('["done", "failed"].includes(kubeloPage.lateFiles()) && kubeloPage.lateFiles()',
                                   what='the music offline')
            checks.check('visit 2: the music comes from the kept copy', music == 'done', music)
            # A new build on the server while this game runs: fetched in the background, the
            # game goes on with the build it started with.
            site_b = make_new_build(site_a, os.path.join(work, 'site-b'))
            server = web_test.serve(site_b, port)
            phone.evaluate('window.__sameGame = 1')
            waiting = phone.evaluate_async('''navigator.serviceWorker.getRegistration().then(async (r) => {
                await r.update().catch(() => {});
                const next = r.installing || r.waiting;
                if (!next) return 'none';
                for (let i = 0; i < 300 && next.state === 'installing'; ++i)
                    await new Promise((done) => setTimeout(done, 100));
                return next.state; })''', timeout=60)
            passes = phone.evaluate('kubeloPage.passesShown()')
            time.sleep(0.5)
            same = phone.evaluate('[window.__sameGame, kubeloPage.version, kubeloPage.passesShown()]')
            checks.check('a new build waits while a game runs', waiting == 'installed' and same[0] == 1 and
                         same[1] == version_a and same[2] > passes, 'new worker %s, page %s' % (waiting, same))
        finally:
            phone.close()

        # The next start runs the new build.
        phone = Phone(profile, PHONES['portrait'])
        try:
            phone.open('%s?mark=%d' % (url, title), PHONES['portrait'])
            version = phone.wait_for('document.getElementById("mark").textContent && kubeloPage.version',
                                     what='the title with the new build')
        finally:
            phone.close()
        checks.check('the next start runs the new build', version == version_a + '-b', '%s after %s' % (version, version_a))
    finally:
        if server:
            server.shutdown()
            server.server_close()


def make_new_build(site, folder):
    """The same site as a build of another version (what scripts/web.sh writes for new files)."""
    shutil.copytree(site, folder)
    for name in ('kubelo-build.js', 'kubelo-sw.js'):
        path = os.path.join(folder, name)
        with open(path) as f:
            text = f.read()
        version = json.loads(text.split('"version": ', 1)[1].split(',', 1)[0])
        with open(path, 'w') as f:
            f.write(text.replace('"version": "%s"' % version, '"version": "%s-b"' % version))
    return folder


def first_title_pass():
    title = web_test.first_title_pass()
    if not title:
        raise RuntimeError('the desktop never reached the title')
    return title


TESTS = {'touch': test_touch, 'vibration': test_vibration_option, 'offline': test_offline}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--only', choices=sorted(TESTS), action='append')
    parser.add_argument('--keep', help='keep the work folder (screenshots, scripts, shots) here')
    args = parser.parse_args()
    for needed in (os.path.join(web_test.SITE, 'index.html'), os.path.join(web_test.SITE, 'kubelo-sw.js'),
                   web_test.GAME):
        if not os.path.exists(needed):
            print('phone: %s is missing (scripts/web.sh builds the page, the desktop build build/kubelo)' % needed)
            return 2
    work = args.keep or tempfile.mkdtemp(prefix='kubelo-phone-test-')
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, 'no-keys.txt'), 'w') as f:
        f.write('# nothing pressed: the touch controls play\n')
    web_test.TEST_FILES['no-keys.txt'] = os.path.join(work, 'no-keys.txt')
    server = web_test.serve()
    checks = Checks()
    started = time.monotonic()
    try:
        for name in args.only or list(TESTS):
            try:
                TESTS[name](checks, server.server_address[1], work)
            except (TimeoutError, EOFError, RuntimeError, OSError) as error:
                checks.check('%s ran to its end' % name, False, '%s: %s' % (type(error).__name__, error))
    finally:
        server.shutdown()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print('phone: phone tests took %.0f s' % (time.monotonic() - started))
    print('phone: %d passed, %d failed' % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
