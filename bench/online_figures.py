#!/usr/bin/env python3
"""Figures of a page and a desktop game playing each other through a match server, on a slow link.

A kubelo-server with the browser build (--web build-web/site) on 127.0.0.1; between it and each
player a delaying relay of this script's own (this machine's kernel has no netem, so the link is
shaped here, in user space), each holding a quarter of `--rtt` each way, so that the round trip
from one player through the server to the other gains `--rtt` ms: for the desktop game its UDP
port (each datagram held, a share `--loss` of them dropped), for the page its TCP port (each
piece of the byte stream held; with `--loss` a piece is held a further retransmission time,
200 ms, and what follows it waits behind it, as TCP delivers in order). The page opens the room's
link through its relay, computer players on both sides; at the end:

  stalled    frames in which a side showed no new pass (waiting for the other), per cent of its
             frames (goal at most 1 %), each side
  rollback   depth of the corrections, p99 in passes (goal at most 8), each side
  start      from the page's own start to its first frame (download and compilation, through
             the relay) and to its select screen with the other player (the room's lobby),
             beside the logo's fixed time (goal: at most 2 s beyond it)
  replays    the two players' replays are the same file

The server's processor time per match-second over WebSockets beside UDP is server_bench's
(build/bench/server_bench --link ws / --link enet); this script prints those when asked
(--server-bench).

Usage: bench/online_figures.py [--rtt MS] [--loss SHARE] [--life N] [--server-bench]
(needs scripts/web.sh's build, build/kubelo and build/kubelo-server; loopback only)
"""
import argparse
import asyncio
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), 'tests', 'web'))
import online_test  # noqa: E402  (programs, the server, the page)
import web_test  # noqa: E402

ROOT = web_test.ROOT
RETRANSMIT_MS = 200


class Relays:
    """A UDP and a TCP relay on 127.0.0.1 to `port`, each way held `delay` ms, on a thread of their own."""

    def __init__(self, port, delay, loss, seed=1):
        # `delay`: ms each way.
        self.port = port
        self.delay = delay / 1000.0
        self.loss = loss
        self.random = random.Random(seed)
        self.ready = threading.Event()
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()
        self.ready.wait(10)

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_until_complete(self._start())
        self.ready.set()
        self.loop.run_forever()

    async def _start(self):
        self.tcp = await asyncio.start_server(self._tcp_client, '127.0.0.1', 0)
        self.tcp_port = self.tcp.sockets[0].getsockname()[1]
        relays = self

        class Front(asyncio.DatagramProtocol):
            def connection_made(self, transport):
                self.transport = transport
                self.backs = {}

            def datagram_received(self, data, client):
                back = self.backs.get(client)
                if back is None:
                    back = Back(self, client)
                    self.backs[client] = back
                    asyncio.ensure_future(relays.loop.create_datagram_endpoint(
                        lambda: back, remote_addr=('127.0.0.1', relays.port)))
                relays._later(lambda: back.send(data))

        class Back(asyncio.DatagramProtocol):
            def __init__(self, front, client):
                self.front, self.client, self.transport, self.waiting = front, client, None, []

            def connection_made(self, transport):
                self.transport = transport
                for data in self.waiting:
                    transport.sendto(data)
                self.waiting = []

            def send(self, data):
                if self.transport:
                    self.transport.sendto(data)
                else:
                    self.waiting.append(data)

            def datagram_received(self, data, _):
                relays._later(lambda: self.front.transport.sendto(data, self.client))

        transport, _ = await self.loop.create_datagram_endpoint(Front, local_addr=('127.0.0.1', 0))
        self.udp_port = transport.get_extra_info('sockname')[1]

    def _later(self, send):
        if self.loss and self.random.random() < self.loss:
            return
        self.loop.call_later(self.delay, send)

    async def _tcp_client(self, reader, writer):
        try:
            up_reader, up_writer = await asyncio.open_connection('127.0.0.1', self.port)
        except OSError:
            writer.close()
            return
        await asyncio.gather(self._pipe(reader, up_writer), self._pipe(up_reader, writer), return_exceptions=True)

    async def _pipe(self, reader, writer):
        # Pieces keep their order: each leaves `delay` after it came, or after the one before it
        # left (a lost piece holds up what follows, as TCP's in-order delivery does).
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                if data is None:
                    break
                wait = due - self.loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
            writer.close()

        task = asyncio.ensure_future(deliver())
        last_due = 0.0
        while True:
            data = await reader.read(65536)
            if not data:
                await queue.put((0, None))
                break
            due = self.loop.time() + self.delay
            if self.loss and self.random.random() < self.loss:
                due += RETRANSMIT_MS / 1000.0
            last_due = max(last_due, due)
            await queue.put((last_due, data))
        await task

    def close(self):
        self.loop.call_soon_threadsafe(self.loop.stop)


def percent(part, whole):
    return 100.0 * part / whole if whole else 0.0


def title_pass():
    import web_figures  # noqa: E402  (the pass the title shows at: the logo's fixed time)
    return web_figures.first_title_pass()


def run(args):
    with tempfile.TemporaryDirectory(prefix='kubelo-online-bench-') as work:
        server, port = online_test.start_server(work)
        relays = Relays(port, args.rtt / 4.0, args.loss)
        page = None
        host = None
        try:
            stats = os.path.join(work, 'host-stats.json')
            host = online_test.start_game(work, 'host', '--server', '127.0.0.1:%d' % relays.udp_port, '--room', 'CAFE',
                                          '--bot', '3', '--net-test-life', str(args.life), '--frames', '60000',
                                          '--net-stats', stats)
            if not host.wait_for(r'net: room CAFE seat 0', 20):
                print('online: the desktop game did not make the room:', host.out()[-300:])
                return 1
            page = online_test.Page(work, 'page', 'http://127.0.0.1:%d/?room=CAFE&bot=2&frames=60000&replays&netstats'
                                    % relays.tcp_port)
            over = host.wait_for(r'net: match 1 over at pass (\d+)', 600)
            # The computer players would play on: the desktop player leaves once the server has
            # kept the first match, and the page's run ends with the session.
            server.wait_for(r'match-ended code=CAFE match=1', 30)
            host.stop()
            elements = page.wait_done(120)
            net_log = page.evaluate('JSON.stringify(window.kubeloPage ? kubeloPage.netLog : [])') or '[]'
            first_frame = page.evaluate('(performance.getEntriesByName("kubelo-first-frame")[0] || {}).startTime')
            page_stats_text = elements.get('netstats', '') or page.evaluate(
                'document.getElementById("netstats").textContent') or ''
            if not over:
                print('online: no whole match:', host.out()[-400:])
                return 1
            passes = int(over.group(1))
            host_stats = {}
            if os.path.exists(stats):
                with open(stats) as f:
                    host_stats = json.load(f)
            page_stats = json.loads(page_stats_text) if page_stats_text.strip() else {}
            lobby = [t for t, line in json.loads(net_log) if line.startswith('net: lobby')]
            logo_ms = title_pass() * 1000 // 60
            print('a page and a desktop game through the match server, %d ms added to the round trip%s, '
                  'a match of %d passes:' % (args.rtt, ', %.0f %% loss' % (args.loss * 100) if args.loss else '',
                                             passes))
            for who, s in (('desktop', host_stats), ('page', page_stats)):
                if not s:
                    print('  %-8s no figures' % who)
                    continue
                stalled = s.get('stalled_frames', 0)
                print('  %-8s stalled %5.2f %% of frames (%d; goal <= 1 %%)   rollback p99 %g passes (max %g; goal <= 8)'
                      '   round trip p50 %.0f ms   sync waits %d   frame cost p99 %.1f ms (max %.1f)' %
                      (who, percent(stalled, passes + stalled), stalled, s['rollbacks']['p99'], s['rollbacks']['max'],
                       s['rtt_ms']['p50'], s.get('sync_waits', 0), s['frame_cost_ms']['p99'], s['frame_cost_ms']['max']))
            if lobby:
                print('  start    page to its first frame %d ms, to its select screen %d ms; the logo\'s fixed time '
                      '%d ms; beyond it %d ms (goal <= 2000), of which the meeting after the first frame and '
                      'the logo %d ms' % (first_frame or 0, lobby[0], logo_ms, lobby[0] - logo_ms,
                                          lobby[0] - logo_ms - (first_frame or 0)))
            page_files = online_test.page_replays(elements)
            host_files = online_test.replay_files(os.path.join(work, 'host'))
            same = bool(page_files and host_files) and page_files[0][1] == online_test.read(host_files[0])
            print('  replays  the two players\' replays are %s' % ('the same file' if same else 'NOT the same'))
        finally:
            if page:
                page.close()
            relays.close()
            for p in (host, server):
                if p:
                    p.stop()
    return 0


def server_bench():
    program = os.path.join(ROOT, 'build', 'bench', 'server_bench')
    if not os.path.exists(program):
        print('server_bench is not built (cmake --build build --target server_bench)')
        return
    for link in ('enet', 'ws'):
        result = subprocess.run([program, '--link', link, '10', '1', '100'], capture_output=True, text=True,
                                timeout=600)
        print(result.stdout.strip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--rtt', type=int, default=100, help='ms added to the players\' round trip (default 100)')
    parser.add_argument('--loss', type=float, default=0.0, help='share of packets lost (default 0)')
    parser.add_argument('--life', type=int, default=6000, help='the desktop host\'s life (a shorter match)')
    parser.add_argument('--server-bench', action='store_true', help='also server_bench over enet and ws')
    args = parser.parse_args()
    code = run(args)
    if args.server_bench:
        server_bench()
    return code


if __name__ == '__main__':
    sys.exit(main())
