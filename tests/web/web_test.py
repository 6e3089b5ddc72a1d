#!/usr/bin/env python3
"""The browser build in headless Chromium, against the desktop build.

Serves build-web/site on 127.0.0.1 (with the test scripts and replays under /test/), opens the
page through its test interface (query options; results in #status, #result, #shot, #replays)
and checks it against build/kubelo --headless:

  shots     from a cold start into the endless mode, the page's frames of several passes are
            the desktop's headless shots of the same passes, pixel for pixel
  replays   replays recorded by the desktop game check ok in the page, with the desktop's line
  storage   a game, then the options changed, in one page; after reloads the page shows the
            stored volumes and best score exactly as the desktop does after the same runs, also
            after a page closed in the middle of the game; and the replay the page recorded
            checks ok on the desktop

Usage: tests/web/web_test.py [--only NAME] [--keep DIR]
Prints one line per check and closes with 'web: N passed, N failed'.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SITE = os.path.join(ROOT, 'build-web', 'site')
GAME = os.path.join(ROOT, 'build', 'kubelo')
TEST_FILES = {  # served under /test/
    'menus_to_endless.txt': 'tests/scripts/menus_to_endless.txt',
    'options_and_keyconfig.txt': 'tests/scripts/options_and_keyconfig.txt',
    'endless.txt': 'tests/replays/endless.txt',
    'endless.kbr': 'tests/replays/endless.kbr',
    'versus.kbr': 'tests/replays/versus.kbr',
}
# Chromium as the machine allows it: no sandbox (root), no GPU, nothing sent anywhere.
# KUBELO_WEB_LOG=FILE: Chromium's log with the page's console messages goes there.
LOG = open(os.environ['KUBELO_WEB_LOG'], 'a') if os.environ.get('KUBELO_WEB_LOG') else subprocess.DEVNULL
CHROMIUM_FLAGS = ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--no-first-run']


class Handler(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        name = path.split('?', 1)[0]
        if name.startswith('/test/') and name[6:] in TEST_FILES:
            return os.path.join(ROOT, TEST_FILES[name[6:]])
        return super().translate_path(path)

    def log_message(self, *args):
        pass


def serve(directory=SITE, port=0):
    handler = functools.partial(Handler, directory=directory)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Chromium:
    """Headless Chromium driven over its DevTools pipe (file descriptors 3 and 4)."""

    def __init__(self, profile, size=(1024, 768)):
        to_chrome_read, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_write = os.pipe()

        def give_pipes():
            os.dup2(to_chrome_read, 3)
            os.dup2(from_chrome_write, 4)

        self.process = subprocess.Popen(
            ['chromium'] + CHROMIUM_FLAGS + ['--user-data-dir=' + profile, '--remote-debugging-pipe'] +
            (['--enable-logging=stderr', '--v=0'] if LOG != subprocess.DEVNULL else []) + [
                                             '--window-size=%d,%d' % size, 'about:blank'],
            stdout=subprocess.DEVNULL, stderr=LOG, preexec_fn=give_pipes, pass_fds=(3, 4))
        os.close(to_chrome_read)
        os.close(from_chrome_write)
        self.buffer = b''
        self.next_id = 0
        self.session = None

    def call(self, method, params=None, timeout=60):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if self.session:
            message['sessionId'] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b'\0')
        deadline = time.monotonic() + timeout
        while True:
            while b'\0' not in self.buffer:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([self.from_chrome], [], [], left)[0]:
                    raise TimeoutError(method)
                chunk = os.read(self.from_chrome, 1 << 20)
                if not chunk:
                    raise EOFError('chromium ended')
                self.buffer += chunk
            raw, self.buffer = self.buffer.split(b'\0', 1)
            reply = json.loads(raw)
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise RuntimeError('%s: %s' % (method, reply['error']))
                return reply.get('result', {})

    def open(self, url):
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        self.call('Page.navigate', {'url': url})

    def evaluate(self, expression):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True})
        return result.get('result', {}).get('value')

    def screenshot(self):
        return base64.b64decode(self.call('Page.captureScreenshot', {'format': 'png'})['data'])

    def close(self):
        try:
            self.session = None
            self.call('Browser.close', timeout=10)
        except (OSError, TimeoutError, EOFError, RuntimeError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_chrome)
        os.close(self.from_chrome)


ELEMENTS = ('status', 'result', 'shot', 'replays', 'mark', 'profile')
READ_ELEMENTS = ('JSON.stringify(Object.fromEntries(%s.map((id) => [id, (document.getElementById(id) || {}).textContent '
                 '|| ""])))' % json.dumps(list(ELEMENTS)))


def open_page(port, query, profile, timeout=240, until='done', screenshot_at=None):
    """Opens the page in headless Chromium and waits until it writes #status (or, with
    `until='mark'`, #mark); returns {element id: text}, with 'screenshot' when asked."""
    browser = Chromium(profile)
    elements = {name: '' for name in ELEMENTS}
    try:
        browser.open('http://127.0.0.1:%d/index.html?%s' % (port, query))
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            elements = json.loads(browser.evaluate(READ_ELEMENTS) or '{}') or elements
            if elements.get('status') or (until == 'mark' and elements.get('mark')):
                break
            time.sleep(0.1)
        if screenshot_at is not None:
            elements['screenshot'] = browser.screenshot()
    finally:
        browser.close()
    return {name: (text or '').strip() if isinstance(text, str) else text for name, text in elements.items()}


def run_game(*args):
    return subprocess.run([GAME, '--headless'] + list(args), capture_output=True, text=True, timeout=300)


def first_title_pass():
    """The pass on which the desktop game first shows the title (0 if it never does)."""
    with tempfile.TemporaryDirectory() as work:
        trace = os.path.join(work, 'trace.jsonl')
        run_game('--input', os.path.join(ROOT, 'tests/scripts/title_then_end.txt'), '--frames', '400', '--trace',
                 trace, '--save', os.path.join(work, 'kubelo.sav'))
        with open(trace) as f:
            for line in f:
                row = json.loads(line)
                if row['scene'] == 9:
                    return row['pass']
    return 0


def decode_png(data):
    """Decodes an 8-bit RGB or RGBA PNG (not interlaced) into (width, height, RGB bytes)."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError('not a PNG file')
    at, idat, width, height, kind = 8, b'', 0, 0, 0
    while at + 8 <= len(data):
        length, tag = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if tag == b'IHDR':
            width, height, depth, kind, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or kind not in (2, 6) or interlace:
                raise ValueError('unexpected PNG format')
        elif tag == b'IDAT':
            idat += body
        at += 12 + length
    step = 4 if kind == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    out = bytearray(width * height * 3)
    previous = bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind_of_filter, row = line[0], bytearray(line[1:])
        for x in range(stride):
            left = row[x - step] if x >= step else 0
            up = previous[x]
            corner = previous[x - step] if x >= step else 0
            if kind_of_filter == 1:
                row[x] = (row[x] + left) & 255
            elif kind_of_filter == 2:
                row[x] = (row[x] + up) & 255
            elif kind_of_filter == 3:
                row[x] = (row[x] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[x] = (row[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        for x in range(width):
            out[(y * width + x) * 3:(y * width + x) * 3 + 3] = row[x * step:x * step + 3]
        previous = row
    return width, height, bytes(out)


def compare_pictures(page_png, desktop_png):
    """(differing pixels, largest channel difference) between two pictures of one size."""
    w1, h1, a = decode_png(page_png)
    w2, h2, b = decode_png(desktop_png)
    if (w1, h1) != (w2, h2):
        return w1 * h1, 255
    if a == b:
        return 0, 0
    pixels, largest = 0, 0
    for i in range(0, len(a), 3):
        d = max(abs(a[i] - b[i]), abs(a[i + 1] - b[i + 1]), abs(a[i + 2] - b[i + 2]))
        if d:
            pixels += 1
            largest = max(largest, d)
    return pixels, largest


def page_shots(elements):
    shots = []
    for line in elements['shot'].splitlines():
        prefix = 'data:image/png;base64,'
        if line.startswith(prefix):
            shots.append(base64.b64decode(line[len(prefix):]))
    return shots


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=''):
        print('web: %-48s %s%s' % (name, 'ok' if ok else 'FAILED', ('  ' + detail) if detail else ''), flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1


def compare_shots(checks, name, elements, desktop_dir, passes):
    shots = page_shots(elements)
    for shot, number in zip(shots, passes):  # kept beside the desktop's for a look
        with open(os.path.join(desktop_dir, 'page-%06d.png' % number), 'wb') as f:
            f.write(shot)
    checks.check(name + ': page finished', elements['status'] == 'done', elements['status'][:200])
    if len(shots) != len(passes):
        checks.check(name + ': one shot per pass', False, '%d shots for %d passes' % (len(shots), len(passes)))
        return
    for shot, number in zip(shots, passes):
        with open(os.path.join(desktop_dir, 'frame-%06d.png' % number), 'rb') as f:
            pixels, largest = compare_pictures(shot, f.read())
        checks.check('%s: pass %d same pixels' % (name, number), pixels == 0,
                     '' if pixels == 0 else '%d pixels differ, by up to %d' % (pixels, largest))


def test_shots(checks, port, work):
    """A cold start into the endless mode: title, setup, ready cut-in, play, pause window."""
    passes = [250, 300, 430, 560, 610]
    desktop = os.path.join(work, 'shots-desktop')
    os.makedirs(desktop)
    run_game('--input', os.path.join(ROOT, TEST_FILES['menus_to_endless.txt']), '--frames', str(passes[-1]),
             '--shot-at', ','.join(map(str, passes)), '--shot-dir', desktop, '--save',
             os.path.join(desktop, 'kubelo.sav'))
    elements = open_page(port, 'input=test/menus_to_endless.txt&frames=%d&shot-at=%s' %
                         (passes[-1], ','.join(map(str, passes))), os.path.join(work, 'profile-shots'))
    compare_shots(checks, 'cold start to endless', elements, desktop, passes)


def test_replays(checks, port, work):
    """Replays recorded by the desktop game check in the page with the desktop's own line."""
    for name in ('endless', 'versus'):
        with open(os.path.join(ROOT, 'tests', 'replays', name + '.expected')) as f:
            expected = f.read().strip()
        elements = open_page(port, 'replay=test/%s.kbr&check' % name, os.path.join(work, 'profile-replay-' + name))
        checks.check('desktop replay %s checks in the page' % name,
                     elements['result'] == expected and elements['result'].endswith(' ok'),
                     'page: %r, desktop: %r' % (elements['result'], expected) if elements['result'] != expected else '')


def test_storage(checks, port, work):
    """Settings and best scores kept across reloads; the page's own replay checks on the desktop."""
    profile = os.path.join(work, 'profile-storage')
    desktop = os.path.join(work, 'storage-desktop')
    os.makedirs(desktop)
    save = os.path.join(desktop, 'kubelo.sav')
    endless = os.path.join(ROOT, TEST_FILES['endless.txt'])
    options = os.path.join(ROOT, TEST_FILES['options_and_keyconfig.txt'])
    to_endless = os.path.join(ROOT, TEST_FILES['menus_to_endless.txt'])
    # The same visits on the desktop, one save file throughout.
    run_game('--input', endless, '--save', save)
    run_game('--input', options, '--save', save)
    run_game('--input', options, '--frames', '299', '--shot-at', '299', '--shot-dir', desktop, '--save', save)
    run_game('--input', to_endless, '--frames', '430', '--shot-at', '430', '--shot-dir', desktop, '--save', save)

    # A game played to its end twice (a best score), then the volumes and key bindings changed.
    first = open_page(port, 'input=test/endless.txt&replays', profile)
    checks.check('visit 1 (endless games) finished', first['status'] == 'done', first['status'][:200])
    second = open_page(port, 'input=test/options_and_keyconfig.txt', profile)
    checks.check('visit 2 (options changed) finished', second['status'] == 'done', second['status'][:200])
    # Reloaded: the options screen shows the stored volumes, the endless mode the best score.
    third = open_page(port, 'input=test/options_and_keyconfig.txt&frames=299&shot-at=299', profile)
    compare_shots(checks, 'reloaded options screen', third, desktop, [299])
    fourth = open_page(port, 'input=test/menus_to_endless.txt&frames=430&shot-at=430', profile)
    compare_shots(checks, 'reloaded endless best score', fourth, desktop, [430])

    # A page closed in the middle of the game (no shut-down) keeps what changed all the same:
    # the volumes changed again, then the page closed; the next visit shows them.
    closed = os.path.join(work, 'options-then-close.txt')
    with open(os.path.join(ROOT, TEST_FILES['options_and_keyconfig.txt'])) as f:
        lines = [line for line in f if not line.strip() or line.startswith('#') or int(line.split()[0]) < 580]
    with open(closed, 'w') as f:
        f.writelines(lines + ['590 left +\n', '620 left -\n'])
    TEST_FILES['options-then-close.txt'] = closed
    run_game('--input', closed, '--frames', '700', '--save', save)
    os.makedirs(os.path.join(desktop, 'closed'))
    run_game('--input', options, '--frames', '299', '--shot-at', '299', '--shot-dir', os.path.join(desktop, 'closed'),
             '--save', save)
    browser = Chromium(profile)
    try:
        browser.open('http://127.0.0.1:%d/index.html?input=test/options-then-close.txt&mark=700' % port)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and not browser.evaluate('document.getElementById("mark").textContent'):
            time.sleep(0.1)
        time.sleep(3)  # the page saves every two seconds, as a page may go without notice
        browser.call('Page.close')
        time.sleep(0.5)
    finally:
        browser.close()
    fifth = open_page(port, 'input=test/options_and_keyconfig.txt&frames=299&shot-at=299', profile)
    compare_shots(checks, 'options kept by a closed page', fifth, os.path.join(desktop, 'closed'), [299])

    # The replay the page recorded in visit 1 plays back ok on the desktop.
    replays = [line.split(' ', 1) for line in first['replays'].splitlines() if ' ' in line]
    checks.check('visit 1 recorded a replay', len(replays) > 0, ' '.join(name for name, _ in replays))
    for name, body in replays:
        path = os.path.join(work, os.path.basename(name))
        with open(path, 'wb') as f:
            f.write(base64.b64decode(body))
        result = run_game('--replay', path)
        line = result.stdout.strip()
        checks.check('page replay %s checks on the desktop' % name, result.returncode == 0 and line.endswith(' ok'),
                     line)


TESTS = {'shots': test_shots, 'replays': test_replays, 'storage': test_storage}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--only', choices=sorted(TESTS), action='append')
    parser.add_argument('--keep', help='keep the work folder here')
    args = parser.parse_args()
    for needed in (os.path.join(SITE, 'index.html'), os.path.join(SITE, 'kubelo.wasm'), GAME):
        if not os.path.exists(needed):
            print('web: %s is missing (scripts/web.sh builds the page, the desktop build build/kubelo)' % needed)
            return 2
    if not shutil.which('chromium'):
        print('web: chromium is missing (scripts/install-deps.sh installs it)')
        return 2
    work = args.keep or tempfile.mkdtemp(prefix='kubelo-web-test-')
    os.makedirs(work, exist_ok=True)
    server = serve()
    checks = Checks()
    started = time.monotonic()
    try:
        for name in args.only or ['shots', 'replays', 'storage']:
            TESTS[name](checks, server.server_address[1], work)
    finally:
        server.shutdown()
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print('web: browser tests took %.0f s' % (time.monotonic() - started))
    print('web: %d passed, %d failed' % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
