#!/usr/bin/env python3
"""Soak: the headless game, built with AddressSanitizer and UndefinedBehaviorSanitizer, plays
long random input scripts from a cold start (and, when given, games of the computer player)
until the time is up. After every run it checks: no sanitizer report, no bad-state message, a
clean exit, one whole save file, memory at the end of the run no larger than during its first
minute of play, and every game the run recorded plays back "ok" from its replay.
scripts/soak.sh sets it up; see there."""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

PASSES_PER_SECOND = 60  # game time
# AddressSanitizer keeps this much freed memory aside before reusing it, to catch late uses.
# It fills as the game frees memory and counts in the process's resident size meanwhile.
QUARANTINE_MB = 16

# ---- the random player ------------------------------------------------------------------

# Player 1's keys as the input script names them, and the joypad bits a player presses
# (directions, the face buttons, shoulders, back and start).
PAD_BITS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13]


class Script:
    """Input events, one control pressed at a time per action, never two presses of one
    control overlapping."""

    def __init__(self):
        self.events = []
        self.free_at = {}  # control -> first frame it may be pressed again

    def press(self, control, frame, length):
        frame = max(frame, self.free_at.get(control, 1))
        self.events.append((frame, control, "+"))
        self.events.append((frame + length, control, "-"))
        self.free_at[control] = frame + length + 1
        return frame + length

    def text(self, header):
        lines = [header]
        for frame, control, sign in sorted(self.events, key=lambda e: e[0]):
            lines.append(f"{frame} {control} {sign}")
        return "\n".join(lines) + "\n"


def random_script(frames, rng):
    """A random player that keeps playing: every decide press comes after two taps of left,
    which bring the main menu's cursor to the one-player entry from wherever it is (the end
    entry is never below the cursor then), and then at most one of right or down picks the
    two-player or the options entry. It leaves the game through the end entry only now and
    then, on purpose."""
    s = Script()
    frame = 20
    while frame < frames:
        roll = rng.random()
        if roll < 0.30:
            # Decide, as above; once in a long while the end entry (left, left, down, right).
            frame = s.press("left", frame, 2) + 3
            frame = s.press("left", frame, 2) + 3
            pick = rng.random()
            if pick < 0.0008:
                frame = s.press("down", frame, 2) + 3
                frame = s.press("right", frame, 2) + 3
            elif pick < 0.03:
                # The online entry, right of the two-player one.
                frame = s.press("right", frame, 2) + 3
                frame = s.press("right", frame, 2) + 3
            elif pick < 0.35:
                frame = s.press("right", frame, 2) + 3
            elif pick < 0.55:
                frame = s.press("down", frame, 2) + 3
            frame = s.press("z", frame, rng.randint(1, 3)) + rng.randint(2, 12)
        elif roll < 0.55:
            # Moves and turns, as in play.
            control = rng.choice(["left", "right", "right", "left", "right", "x", "up", "down"])
            frame = s.press(control, frame, rng.randint(1, 4)) + rng.randint(1, 10)
        elif roll < 0.62:
            # A held direction: a soft drop, a volume slide, a repeating cursor.
            control = rng.choice(["down", "down", "right", "left", "up"])
            frame = s.press(control, frame, rng.randint(10, 150)) + rng.randint(1, 20)
        elif roll < 0.66:
            frame = s.press("space", frame, rng.randint(1, 2)) + rng.randint(5, 60)
        elif roll < 0.86:
            # Joypads: player 2 in versus and the character select, either in the key
            # configuration, player 1 once the options switch joypad 1 on.
            pad = "pad2" if rng.random() < 0.7 else "pad1"
            bit = rng.choice(PAD_BITS + [5] * 8 + [13])
            hold = rng.randint(1, 4) if rng.random() < 0.9 else rng.randint(10, 90)
            frame = s.press(f"{pad}:{bit}", frame, hold) + rng.randint(1, 10)
        elif roll < 0.87:
            # Now and then any key at all; Escape more often, which leaves the address typing.
            key = 1 if rng.random() < 0.3 else rng.randint(0, 255)
            frame = s.press(f"key:{key}", frame, rng.randint(1, 5)) + rng.randint(1, 10)
        else:
            # Waiting: animations, game-over fills, the credits.
            frame += rng.randint(10, 400)
    return s


# ---- one run ------------------------------------------------------------------------------


def scene_names(o, previous):
    """The scenes and situations of one trace line, by name."""
    scene, state = o.get("scene"), o.get("modeState")
    names = []
    if scene == 0:
        names.append("boot")
    elif scene == 9:
        names.append("title")
    elif scene == 1:
        names.append({1: "main menu", 3: "options", 4: "key configuration 1P", 5: "key configuration 2P"}.get(
            o.get("mainMenuState"), "main menu"))
    elif scene == 6:
        names.append("play setup")
    elif scene == 5:
        names.append("character select")
    elif scene == 2:
        names.append({2: "endless play", 3: "endless pause", 4: "endless game over"}.get(state, "endless"))
        if previous == (2, 4) and state == 1:
            names.append("endless retry")
    elif scene == 10:
        names.append({8: "stage play", 12: "stage pause", 13: "stage game over", 15: "stage retry",
                      9: "stage clear", 10: "stage results", 7: "stage ending", 18: "stage credits",
                      19: "stage credits", 20: "stage credits"}.get(state, "stage"))
    elif scene == 3:
        names.append({2: "versus play", 3: "versus pause", 4: "versus game over", 8: "versus game over"}.get(
            state, "versus"))
        if previous in ((3, 4), (3, 8)) and state == 1:
            names.append("versus retry")
    elif scene == 20:
        names.append("online menu")
    elif scene == 21:
        names.append("online select")
    elif scene == 1000:
        names.append("quit through the end entry")
    return names


class TraceReader(threading.Thread):
    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.passes = 0
        self.reached = {}     # name -> passes spent there
        self.states = set()   # (scene, modeState, menu states)
        self.bad_lines = 0

    def run(self):
        previous = None
        with open(self.path, "r", encoding="utf-8", errors="replace") as trace:
            for line in trace:
                try:
                    o = json.loads(line)
                except ValueError:
                    self.bad_lines += 1
                    continue
                self.passes = o.get("pass", self.passes)
                for name in scene_names(o, previous):
                    self.reached[name] = self.reached.get(name, 0) + 1
                key = (o.get("scene"), o.get("modeState"), o.get("mainMenuState"), o.get("setupState"),
                       o.get("selectState"))
                self.states.add(key)
                previous = (o.get("scene"), o.get("modeState"))


def memory_kb(pid):
    """(resident, peak resident) of a running process, in KiB."""
    rss = hwm = 0
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
                elif line.startswith("VmHWM:"):
                    hwm = int(line.split()[1])
    except OSError:
        pass
    return rss, hwm


SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|SUMMARY: \w+Sanitizer")
# The bad-state message in both languages (a random run may switch the language in the options).
BAD_STATE = ("不明な操作です。", "The game reached an unknown state.")


def keep_new_replays(replays, kept):
    """Copies replays the game has written since the last call into `kept`: the game keeps only
    its newest ones, and a long run writes more. A replay appears whole (it is renamed into
    place), so any file that is there can be copied."""
    try:
        names = os.listdir(replays)
    except OSError:
        return
    for entry in names:
        if entry.endswith(".kbr") and not os.path.exists(os.path.join(kept, entry)):
            try:
                shutil.copy2(os.path.join(replays, entry), os.path.join(kept, entry))
            except OSError:
                pass


def check_replays(game, kept, env):
    """Plays every kept replay back headless; returns (count, [(file, what the check said)])
    for the ones that did not check "ok"."""
    bad = []
    names = sorted(n for n in os.listdir(kept) if n.endswith(".kbr"))
    for entry in names:
        path = os.path.join(kept, entry)
        try:
            done = subprocess.run([game, "--headless", "--replay", path], capture_output=True, text=True,
                                  errors="replace", env=env, timeout=1800)
            said = (done.stdout.strip() or done.stderr.strip()).splitlines()
            line = said[-1] if said else f"no output, status {done.returncode}"
            if done.returncode != 0 or not line.endswith(" ok"):
                bad.append((path, line))
        except subprocess.TimeoutExpired:
            bad.append((path, "the check did not end within 30 minutes"))
    return len(names), bad


def run_game(game, folder, name, frames, extra_args, script_text, wall_seconds):
    """Runs the game once for `wall_seconds` (or `frames` passes, whichever ends first), then
    ends it with SIGTERM, as a desktop ends a program at log-out; returns what happened."""
    os.makedirs(folder, exist_ok=True)
    script_path = os.path.join(folder, f"{name}.txt")
    save_path = os.path.join(folder, "kubelo.sav")
    log_path = os.path.join(folder, f"{name}.log")
    fifo = os.path.join(folder, f"{name}.trace")
    replays = os.path.join(folder, "replays")
    kept = os.path.join(folder, "recorded")
    os.makedirs(kept, exist_ok=True)
    if os.path.exists(fifo):
        os.remove(fifo)
    os.mkfifo(fifo)
    # Online play may only reach this machine: the random player can host or type an address.
    args = [game, "--headless", "--frames", str(frames), "--save", save_path, "--trace", fifo,
            "--net-loopback-only"] + extra_args
    if script_text is not None:
        with open(script_path, "w") as f:
            f.write(script_text)
        args += ["--input", script_path]
    env = dict(os.environ)
    # Halt on the first report; a small quarantine keeps the memory figures those of the game.
    env["ASAN_OPTIONS"] = f"halt_on_error=1:detect_leaks=1:quarantine_size_mb={QUARANTINE_MB}:exitcode=86"
    env["UBSAN_OPTIONS"] = "halt_on_error=1:print_stacktrace=1:exitcode=86"
    started = time.monotonic()
    with open(log_path, "w") as log:
        game_process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, env=env)
        reader = TraceReader(fifo)
        reader.start()
        samples = []  # (pass, rss, hwm)
        hung = False
        terminated_at = None
        while game_process.poll() is None:
            time.sleep(1.0)
            keep_new_replays(replays, kept)
            rss, hwm = memory_kb(game_process.pid)
            if rss:
                samples.append((reader.passes, rss, hwm))
            now = time.monotonic()
            if terminated_at is None and now - started > wall_seconds:
                game_process.send_signal(signal.SIGTERM)
                terminated_at = now
            elif terminated_at is not None and now - terminated_at > 60:
                hung = True
                game_process.kill()
        code = game_process.wait()
        reader.join(timeout=30)
    os.remove(fifo)
    keep_new_replays(replays, kept)
    replay_count, bad_replays = check_replays(game, kept, env)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log_text = f.read()
    save_size = os.path.getsize(save_path) if os.path.exists(save_path) else -1
    problems = []
    if hung:
        problems.append("did not end within a minute of SIGTERM")
    if code != 0:
        problems.append(f"exit status {code}")
    if SANITIZER_REPORT.search(log_text):
        problems.append("sanitizer report")
    if any(message in log_text for message in BAD_STATE):
        problems.append("bad-state message")
    if save_size != 84:
        problems.append(f"save file of {save_size} bytes")
    if reader.bad_lines:
        problems.append(f"{reader.bad_lines} damaged trace lines")
    for path, line in bad_replays:
        problems.append(f"the replay {path} does not play back: {line}")
    # Memory: the largest figure during the first minute of play (after the boot) against the
    # figure at the end. The quarantine may still be filling after that minute (a short run
    # grows by up to its size with no leak at all), so it is allowed for on top of the margin.
    first = [s[1] for s in samples if PASSES_PER_SECOND * 10 <= s[0] <= PASSES_PER_SECOND * 70]
    if not first:
        first = [s[1] for s in samples[: max(1, len(samples) // 3)]]
    start_kb = max(first) if first else 0
    end_kb = samples[-1][1] if samples else 0
    if samples and end_kb > start_kb + QUARANTINE_MB * 1024 + max(8 * 1024, start_kb // 10):
        problems.append(f"memory grew from {start_kb} KiB to {end_kb} KiB")
    return {
        "name": name,
        "passes": reader.passes,
        "wall": time.monotonic() - started,
        "reached": reader.reached,
        "states": reader.states,
        "start_kb": start_kb,
        "end_kb": end_kb,
        "peak_kb": max((s[2] for s in samples), default=0),
        "problems": problems,
        "replays": replay_count,
        "log": log_path,
        "script": script_path if script_text is not None else None,
    }


# ---- the soak -----------------------------------------------------------------------------


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--game", required=True, help="the sanitized game program, with dat/ beside it")
    parser.add_argument("--minutes", type=float, required=True, help="wall time of the whole soak")
    parser.add_argument("--work", required=True, help="folder for scripts, logs and save files")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--run-minutes", type=float, default=60.0, help="longest single run, in game minutes")
    parser.add_argument("--run-wall-minutes", type=float, default=30.0, help="longest single run, in wall minutes")
    parser.add_argument("--bot-levels", default="", help="computer player levels for bot games, e.g. 0,3")
    parser.add_argument("--bot-share", type=float, default=0.3, help="share of the runs played by the bot")
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else int(time.time())
    rng = random.Random(seed)
    budget = args.minutes * 60.0
    began = time.monotonic()
    fastest = 400  # passes per wall second no run reaches: the scripts are made this long
    bot_levels = [int(v) for v in args.bot_levels.split(",") if v.strip()]
    results = []
    run = 0
    print(f"soak: {args.minutes:g} min with seed {seed}; {args.game}", flush=True)
    while True:
        left = budget - (time.monotonic() - began)
        if left < 30 and results:
            break
        run += 1
        # A run lasts until the time is up or it has played its longest, whichever comes first.
        wall = max(30.0, min(left, args.run_wall_minutes * 60))
        frames = int(min(args.run_minutes * 60 * PASSES_PER_SECOND, wall * fastest))
        bot = bot_levels and rng.random() < args.bot_share
        folder = os.path.join(args.work, f"run{run:03d}")
        if bot:
            level = rng.choice(bot_levels)
            extra = ["--bot", str(level)]
            if rng.random() < 0.5:
                extra += ["--bot2", str(rng.choice(bot_levels))]
            # The random player still finds the way through the menus; the bot plays.
            text = random_script(frames, rng).text(f"# soak run {run}, seed {seed}, bot {' '.join(extra)}")
            name = "bot"
        else:
            extra = []
            text = random_script(frames, rng).text(f"# soak run {run}, seed {seed}")
            name = "random"
        result = run_game(args.game, folder, name, frames, extra, text, wall)
        results.append(result)
        status = "ok" if not result["problems"] else "FAILED: " + ", ".join(result["problems"])
        print(f"soak: run {run} ({name}{' ' + ' '.join(extra) if extra else ''}): {result['passes']} passes "
              f"({result['passes'] / PASSES_PER_SECOND / 60:.1f} game-min) in {result['wall']:.0f} s, memory "
              f"{result['start_kb'] // 1024} MiB after the first minute, {result['end_kb'] // 1024} MiB at the end, "
              f"peak {result['peak_kb'] // 1024} MiB, {result['replays']} replays checked: {status}", flush=True)
        if result["problems"]:
            print(f"soak:   log {result['log']}" + (f", script {result['script']}" if result["script"] else ""))
            break

    passes = sum(r["passes"] for r in results)
    reached = {}
    for r in results:
        for k, v in r["reached"].items():
            reached[k] = reached.get(k, 0) + v
    states = set().union(*(r["states"] for r in results)) if results else set()
    failed = [r for r in results if r["problems"]]
    replays = sum(r["replays"] for r in results)
    print(f"soak: {len(results)} runs, {replays} replays checked, {passes} passes = {passes / PASSES_PER_SECOND / 3600:.2f} game-hours in "
          f"{(time.monotonic() - began) / 60:.1f} min, {len(states)} distinct states")
    print("soak: reached " + ", ".join(f"{k} ({v})" for k, v in sorted(reached.items())))
    print(f"soak: {len(results) - len(failed)} passed, {len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
