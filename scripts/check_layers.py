#!/usr/bin/env python3
"""Fails on an include that runs up a layer.

The game's folders stand in layers, bottom first. A file may include headers of its own folder
and of any folder in a lower layer; folders of one layer do not include each other. The
libraries in the CMake files follow the same order (src/CMakeLists.txt).
"""
import os
import re
import sys

LAYERS = [
    ('archive', 'board', 'match', 'net'),  # no SDL: data archives, one board's rules, records, the link
    ('cpu',),                              # the computer player, over copies of boards
    ('platform', 'net/server'),            # the layer over SDL; the match server (rules and network only)
    ('services',),                         # records the scenes share, fades, music, texts, files
    ('input',),                            # devices and their mapping, input scripts in the game
    ('records',),                          # replays recorded and played back, the run's costs
    ('modes',),                            # the play modes and the computer's seat
    ('menus',),                            # menus and screens
    ('online',),                           # online play as the game sees it, and its menus
    ('app',),                              # entry point, main loop, scene switch, boot, trace
]
LAYER = {folder: rank for rank, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_]+(?:/server)?)/[^"]+"')


def folder_of(path):
    """The layer folder a file under src/ belongs to (net/server before net)."""
    parts = path.split('/')
    if parts[:2] == ['net', 'server']:
        return 'net/server'
    return parts[0]


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'src')
    problems = []
    for dirpath, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.relpath(os.path.join(dirpath, name), root)
            own = folder_of(path)
            if own not in LAYER:
                problems.append(f'src/{path}: the folder {own} has no layer (scripts/check_layers.py)')
                continue
            with open(os.path.join(root, path), encoding='utf-8') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if target == 'net' and m.group(0).count('net/server/'):
                        target = 'net/server'
                    if target == own or target not in LAYER:
                        continue
                    if LAYER[target] >= LAYER[own]:
                        problems.append(f'src/{path}:{number}: {own} includes {target}, which is not below it')
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        print(f'layers: {len(problems)} includes run up or across a layer', file=sys.stderr)
        return 1
    print('layers: ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
