#!/usr/bin/env python3
"""Figures of the browser build, measured in headless Chromium beside the desktop build.

  download   what a player downloads: page, program and data, raw and gzip-compressed (level 6,
             as a web server compresses on the fly): what the page needs before the title, what
             it fetches after (the music of the play modes), and what a first visit really
             fetched before its title was shown (the browser's resource timing)
  start      milliseconds from opening the page (served from 127.0.0.1) to the first frame and
             to the title screen, on the real clock, beside the passes the desktop needs for it
             and the time the page takes beyond the logo's own fixed time
  passes     pass cost (median and 99th percentile, ms) in the endless and versus modes, from the
             game's own --profile, in the page and in build/kubelo --headless, on the same scripts

  --shots DIR  also screenshots of the whole page (1024 x 768 window) in DIR: the title, a
             versus match played by the computer on both sides, the options screen

Usage: bench/web_figures.py [--repeat N] [--shots DIR]   (needs scripts/web.sh's build and build/kubelo)
"""
import argparse
import gzip
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'web'))
import web_test  # noqa: E402  (the test's server and Chromium runner)

ROOT = web_test.ROOT
SCENES = {'2': 'endless', '3': 'versus'}
SCRIPTS = {'endless': 'endless.txt', 'versus': 'versus.txt'}
web_test.TEST_FILES['versus.txt'] = 'tests/replays/versus.txt'
web_test.TEST_FILES['title_then_end.txt'] = 'tests/scripts/title_then_end.txt'
web_test.TEST_FILES['menus_to_versus.txt'] = 'tests/scripts/menus_to_versus.txt'
PAGE_SHOTS = {
    'title': 'input=test/title_then_end.txt&frames=270',
    'versus': 'input=test/menus_to_versus.txt&bot=3&bot2=3&frames=1500',
    'options': 'input=test/options_and_keyconfig.txt&frames=360',
}


def page_screenshots(port, folder):
    os.makedirs(folder, exist_ok=True)
    for name, query in PAGE_SHOTS.items():
        with tempfile.TemporaryDirectory() as profile:
            out = web_test.open_page(port, query, profile, screenshot_at=True)
        path = os.path.join(folder, 'page-%s.png' % name)
        with open(path, 'wb') as f:
            f.write(out['screenshot'])
        print('screenshot %s (%s)' % (path, out['status']))


def build_lists():
    with open(os.path.join(web_test.SITE, 'kubelo-build.js')) as f:
        build = json.loads(f.read().split('=', 1)[1].strip().rstrip(';'))
    return build['files'] + ['kubelo-sw.js'], build['late']


def download_sizes():
    first, late = build_lists()
    print('download (bytes, raw -> gzip -6):')
    totals = {}
    for part, files in (('before the title', first), ('after the title', late)):
        raw = packed = 0
        for name in files:
            with open(os.path.join(web_test.SITE, name), 'rb') as f:
                data = f.read()
            size = len(gzip.compress(data, 6))
            raw += len(data)
            packed += size
            print('  %-24s %10d -> %10d' % (name, len(data), size))
        totals[part] = (raw, packed)
        print('  %-24s %10d -> %10d  (%.2f MB sent)' % (part, raw, packed, packed / 1e6))
    raw = sum(r for r, _ in totals.values())
    packed = sum(p for _, p in totals.values())
    print('  %-24s %10d -> %10d  (%.2f MB sent)' % ('in total', raw, packed, packed / 1e6))


def fetched_before_title(port):
    """What a first visit fetched until its title was shown, from the browser's resource timing."""
    title = web_test.first_title_pass()
    with tempfile.TemporaryDirectory() as profile:
        browser = web_test.Chromium(profile)
        try:
            browser.open('http://127.0.0.1:%d/index.html?mark=%d' % (port, title))
            deadline = time.monotonic() + 120
            mark = ''
            while time.monotonic() < deadline and not mark:
                mark = browser.evaluate('document.getElementById("mark").textContent')
                time.sleep(0.05)
            entries = browser.evaluate("""[performance.getEntriesByType('navigation')[0],
                ...performance.getEntriesByType('resource')].filter((e) => e.name.startsWith(location.origin))
                .map((e) => [new URL(e.name).pathname, e.startTime, e.encodedBodySize])""")
        finally:
            browser.close()
    if not mark:
        print('fetched before the title: the page did not reach the title')
        return
    raw = packed = 0
    names = []
    for path, start, size in entries:
        if start > float(mark):
            continue
        name = path.lstrip('/') or 'index.html'
        names.append(name)
        raw += size
        with open(os.path.join(web_test.SITE, name), 'rb') as f:
            packed += len(gzip.compress(f.read(), 6))
    print('fetched by a first visit before its title (%d files): %d bytes raw, %d gzip (%.2f MB; goal 8 MB)' %
          (len(names), raw, packed, packed / 1e6))


def start_times(port, repeat):
    title = web_test.first_title_pass()
    firsts, titles = [], []
    for i in range(repeat):
        with tempfile.TemporaryDirectory() as profile:
            # Real clock: the page runs as a player sees it; the run ends at the title.
            first = web_test.open_page(port, 'frames=1&mark=1', profile, timeout=60)
        with tempfile.TemporaryDirectory() as profile:
            shown = web_test.open_page(port, 'frames=%d&mark=%d' % (title, title), profile, timeout=60)
        if first['mark'] and shown['mark']:
            firsts.append(int(first['mark']))
            titles.append(int(shown['mark']))
    print('start (page opened from 127.0.0.1, median of %d):' % len(titles))
    if titles:
        print('  first frame (the logo)   %6d ms' % statistics.median(firsts))
        print('  title screen (pass %d)  %6d ms   (the boot scene itself takes %d passes = %d ms at 60 a second)' %
              (title, statistics.median(titles), title, title * 1000 // 60))
        print('  beyond the logo\'s time  %6d ms' % (statistics.median(titles) - title * 1000 // 60))


def pass_costs(port, repeat):
    print('pass cost (ms; median / p99 of each run\'s figures, %d runs):' % repeat)
    for mode, script in SCRIPTS.items():
        page, desk = [], []
        for i in range(repeat):
            with tempfile.TemporaryDirectory() as work:
                out = web_test.open_page(port, 'input=test/%s&profile' % script, os.path.join(work, 'p'), timeout=300)
                if out['profile']:
                    page.append(json.loads(out['profile']))
                profile = os.path.join(work, 'desk.json')
                web_test.run_game('--input', os.path.join(ROOT, web_test.TEST_FILES[script]), '--profile', profile,
                                  '--save', os.path.join(work, 'kubelo.sav'))
                with open(profile) as f:
                    desk.append(json.load(f))
        scene = [k for k, v in SCENES.items() if v == mode][0]

        def figure(runs, key):
            values = [r['scenes'][scene][key] for r in runs if scene in r.get('scenes', {})]
            return statistics.median(values) if values else float('nan')

        pm, pp = figure(page, 'median_ms'), figure(page, 'p99_ms')
        dm, dp = figure(desk, 'median_ms'), figure(desk, 'p99_ms')
        print('  %-8s page %6.2f / %6.2f   desktop %6.2f / %6.2f   ratio %.2f / %.2f' %
              (mode, pm, pp, dm, dp, pm / dm if dm else 0, pp / dp if dp else 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--repeat', type=int, default=3)
    parser.add_argument('--shots', help='write screenshots of the page into this folder')
    args = parser.parse_args()
    download_sizes()
    server = web_test.serve()
    try:
        fetched_before_title(server.server_address[1])
        if args.shots:
            page_screenshots(server.server_address[1], args.shots)
        start_times(server.server_address[1], args.repeat)
        pass_costs(server.server_address[1], args.repeat)
    finally:
        server.shutdown()
    return 0


if __name__ == '__main__':
    sys.exit(main())
