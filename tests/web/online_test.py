#!/usr/bin/env python3
"""The page online: headless Chromium against desktop games through a match server (loopback).

Starts build/kubelo-server with --web build-web/site (the page comes from the match server
itself, so the page's link names no server) and:

  play      a desktop game (computer player, low life so the match ends soon) makes a room; the
            page opened as http://127.0.0.1:PORT/?room=CODE (computer player, real clock) joins
            it; they play a whole match: the desktop shows the room's link, the page shows it
            beside the picture, the two players' replays and the server's are the same file, and
            the desktop checks it 'ok'
  watch     two desktop games play a room; a desktop game and the page (?watch=CODE) watch it:
            their replays are the same file, and the server's
  pages     two pages play each other by one link (the first makes the room): a whole match,
            and the page's replay is the server's, which checks 'ok'

Every program is started here, on 127.0.0.1 only, and ended by its own process id.

Usage: tests/web/online_test.py [--only play|watch] [--keep DIR]
Prints one line per check and closes with 'online: N passed, N failed'.
"""
import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_test  # noqa: E402  (Chromium over its DevTools pipe)

ROOT = web_test.ROOT
GAME = web_test.GAME
SERVER = os.path.join(ROOT, 'build', 'kubelo-server')
MATCH_SECONDS = 240  # the longest a whole match may take here (the computer at a low life)


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=''):
        # What went wrong is told in full; a passed check's detail in its first line only.
        detail = detail if not ok else detail.split('\n', 1)[0][:100]
        print('online: %-56s %s%s' % (name, 'ok' if ok else 'FAILED', ('  ' + detail) if detail else ''), flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1


class Program:
    """A program of this test, its output gathered as it comes."""

    def __init__(self, args, cwd):
        os.makedirs(cwd, exist_ok=True)
        self.cwd = cwd
        self.lines = []
        self.process = subprocess.Popen(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip('\n'))

    def out(self):
        return '\n'.join(self.lines)

    def wait_for(self, pattern, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            found = re.search(pattern, self.out())
            if found:
                return found
            if self.process.poll() is not None:
                self.reader.join(2)
                return re.search(pattern, self.out())
            time.sleep(0.1)
        return None

    def wait(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            if self.wait(10) is None:
                self.process.kill()
                self.process.wait()
        self.reader.join(5)


def start_server(work):
    server = Program([SERVER, '--port', '0', '--bind', '127.0.0.1', '--web', web_test.SITE,
                      '--replays', os.path.join(work, 'server-replays'), '--log-format', 'text'],
                     os.path.join(work, 'server'))
    found = server.wait_for(r' listening port=(\d+)', 20)
    if not found:
        server.stop()
        raise RuntimeError('the match server did not start: ' + server.out())
    return server, int(found.group(1))


def start_game(work, name, *args):
    folder = os.path.join(work, name)
    return Program([GAME, '--headless', '--net-loopback-only', '--save', os.path.join(folder, 'kubelo.sav')] +
                   list(args), folder)


def replay_files(folder):
    path = os.path.join(folder, 'replays')
    if not os.path.isdir(path):
        return []
    return sorted(os.path.join(path, name) for name in os.listdir(path) if name.endswith('.kbr'))


def server_replays(work):
    folder = os.path.join(work, 'server-replays')
    return sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith('.kbr')) if os.path.isdir(folder) \
        else []


def read(path):
    with open(path, 'rb') as f:
        return f.read()


class Page:
    """The page in headless Chromium, read while it runs."""

    def __init__(self, work, name, url):
        self.browser = web_test.Chromium(os.path.join(work, name + '-profile'))
        self.browser.open(url)

    def elements(self):
        try:
            return json.loads(self.browser.evaluate(web_test.READ_ELEMENTS) or '{}')
        except (RuntimeError, TimeoutError, ValueError):
            return {}

    def evaluate(self, expression):
        try:
            return self.browser.evaluate(expression)
        except (RuntimeError, TimeoutError):
            return None

    def wait_done(self, seconds):
        deadline = time.monotonic() + seconds
        elements = {}
        while time.monotonic() < deadline:
            elements = self.elements()
            if elements.get('status'):
                break
            time.sleep(0.25)
        return elements

    def close(self):
        self.browser.close()


def page_replays(elements):
    out = []
    for line in (elements.get('replays') or '').splitlines():
        if ' ' in line:
            name, body = line.split(' ', 1)
            out.append((name, base64.b64decode(body)))
    return out


def wait_for_files(folders, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and not all(replay_files(f) for f in folders):
        time.sleep(0.2)


def check_same_replays(checks, what, named, server_replays):
    """`named`: [(who, bytes or None)] of the first match; all equal to the server's replay of
    it, which checks ok."""
    checks.check('%s: the server kept the first match' % what, len(server_replays) >= 1,
                 ' '.join(os.path.basename(p) for p in server_replays))
    if not server_replays:
        return
    kept = read(server_replays[0])
    for who, body in named:
        checks.check('%s: the %s replay is the server\'s' % (what, who), body == kept,
                     'missing' if body is None else '%d bytes against %d' % (len(body), len(kept)))
    result = subprocess.run([GAME, '--headless', '--replay', server_replays[0]], capture_output=True, text=True,
                            timeout=300)
    line = result.stdout.strip().splitlines()[-1] if result.stdout.strip() else result.stderr.strip()
    checks.check('%s: the replay checks ok on the desktop' % what, result.returncode == 0 and line.endswith(' ok'),
                 line)


def test_play(checks, work):
    server, port = start_server(work)
    programs, page = [server], None
    try:
        host = start_game(work, 'host', '--server', '127.0.0.1:%d' % port, '--room', 'CAFE', '--bot', '3',
                          '--net-test-life', '6000', '--frames', '40000')
        programs.append(host)
        link = host.wait_for(r'net: link (\S+)', 20)
        checks.check('play: the desktop shows the room\'s link', bool(link) and link.group(1) ==
                     'http://127.0.0.1:%d/?room=CAFE' % port, link.group(1) if link else host.out()[-300:])
        # The link is all the page needs: it names no server (the page's own is the server).
        page = Page(work, 'page', 'http://127.0.0.1:%d/?room=CAFE&bot=2&frames=40000&replays' % port)
        started = server.wait_for(r'match-started code=CAFE', 120)
        checks.check('play: the page joined the room and the match started', bool(started), server.out()[-600:])
        shown = page.evaluate('document.getElementById("link").hidden ? "" : '
                              'document.getElementById("link-text").textContent')
        checks.check('play: the page shows the room\'s link', shown == 'http://127.0.0.1:%d/?room=CAFE' % port,
                     repr(shown))
        if not started:
            return
        over = host.wait_for(r'net: match 1 over[^\n]*', MATCH_SECONDS)
        checks.check('play: a whole match was played', bool(over), host.out()[-400:])
        # The computer players would play on, match after match: the desktop player leaves once
        # the server has kept the first, and the page's run ends with the session.
        server.wait_for(r'match-ended code=CAFE match=1', 20)
        host.stop()
        elements = page.wait_done(60)
        checks.check('play: the page ended its run', elements.get('status') == 'done', elements.get('status', ''))
        wait_for_files([os.path.join(work, 'host')], 10)
        page_files = page_replays(elements)
        host_files = replay_files(os.path.join(work, 'host'))
        check_same_replays(checks, 'play', [('desktop player\'s', read(host_files[0]) if host_files else None),
                                            ('page player\'s', page_files[0][1] if page_files else None)],
                           server_replays(work))
    finally:
        if page:
            page.close()
        for p in programs:
            p.stop()


def test_watch(checks, work):
    server, port = start_server(work)
    programs, page = [server], None
    try:
        address = '127.0.0.1:%d' % port
        host = start_game(work, 'host', '--server', address, '--room', 'HJKL', '--bot', '3', '--net-test-life', '6000',
                          '--frames', '40000')
        programs.append(host)
        if not host.wait_for(r'net: room HJKL seat 0', 20):
            checks.check('watch: the room was made', False, host.out()[-300:])
            return
        programs.append(start_game(work, 'guest', '--server', address, '--room', 'HJKL', '--bot', '2', '--frames',
                                   '40000'))
        viewer = start_game(work, 'viewer', '--server', address, '--watch', 'HJKL', '--frames', '40000')
        programs.append(viewer)
        page = Page(work, 'page', 'http://127.0.0.1:%d/?watch=HJKL&frames=40000&replays' % port)
        started = server.wait_for(r'match-started code=HJKL', 60)
        checks.check('watch: the match started', bool(started), server.out()[-600:])
        if not started:
            return
        over = host.wait_for(r'net: match 1 over[^\n]*', MATCH_SECONDS)
        checks.check('watch: a whole match was played', bool(over), host.out()[-400:])
        # The room closes once the first match is kept: the viewers' runs end with it.
        server.wait_for(r'match-ended code=HJKL match=1', 20)
        host.stop()
        elements = page.wait_done(90)
        checks.check('watch: the page ended its run', elements.get('status') == 'done', elements.get('status', ''))
        viewer.wait(60)
        wait_for_files([os.path.join(work, 'viewer')], 10)
        page_files = page_replays(elements)
        viewer_files = replay_files(os.path.join(work, 'viewer'))
        check_same_replays(checks, 'watch', [('desktop viewer\'s', read(viewer_files[0]) if viewer_files else None),
                                             ('page viewer\'s', page_files[0][1] if page_files else None)],
                           server_replays(work))
    finally:
        if page:
            page.close()
        for p in programs:
            p.stop()


def test_pages(checks, work):
    """Two pages play each other by one link: the first makes the room, the second opens the same
    link. The first page leaves once the server has kept the match; the second's run then ends
    with the session and hands over its replay."""
    server, port = start_server(work)
    first = second = None
    try:
        link = 'http://127.0.0.1:%d/?room=PQRT&frames=40000&replays' % port
        first = Page(work, 'first', link + '&bot=3&net-test-life=6000')
        made = server.wait_for(r'room-made code=PQRT', 120)
        checks.check('pages: the first page made the room', bool(made), made.group(0) if made else server.out()[-600:])
        if not made:
            return
        second = Page(work, 'second', link + '&bot=2')
        started = server.wait_for(r'match-started code=PQRT', 120)
        checks.check('pages: the second page joined and the match started', bool(started),
                     started.group(0) if started else server.out()[-600:])
        if not started:
            return
        ended = server.wait_for(r'match-ended code=PQRT match=1[^\n]*', MATCH_SECONDS)
        checks.check('pages: a whole match was played', bool(ended) and 'how=played' in ended.group(0),
                     ended.group(0) if ended else server.out()[-400:])
        first.close()
        first = None
        elements = second.wait_done(60)
        checks.check('pages: the second page ended its run', elements.get('status') == 'done',
                     elements.get('status', ''))
        page_files = page_replays(elements)
        check_same_replays(checks, 'pages', [('second page\'s', page_files[0][1] if page_files else None)],
                           server_replays(work))
    finally:
        for page in (first, second):
            if page:
                page.close()
        server.stop()


TESTS = {'play': test_play, 'watch': test_watch, 'pages': test_pages}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--only', action='append', choices=sorted(TESTS))
    parser.add_argument('--keep', help='keep the work files in this folder')
    args = parser.parse_args()
    for path, what in ((os.path.join(web_test.SITE, 'kubelo.wasm'), 'scripts/web.sh'), (GAME, 'the desktop build'),
                       (SERVER, 'the desktop build')):
        if not os.path.exists(path):
            print('online: %s is missing (build it with %s)' % (path, what), file=sys.stderr)
            return 2
    work = args.keep or tempfile.mkdtemp(prefix='kubelo-online-')
    checks = Checks()
    try:
        for name in args.only or ['play', 'watch', 'pages']:
            folder = os.path.join(work, name)
            os.makedirs(folder, exist_ok=True)
            try:
                TESTS[name](checks, folder)
            except (OSError, RuntimeError, TimeoutError, EOFError, subprocess.SubprocessError) as error:
                checks.check('%s: ran to its end' % name, False, str(error))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)
    print('online: %d passed, %d failed' % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == '__main__':
    sys.exit(main())
