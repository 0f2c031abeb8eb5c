#!/usr/bin/env python3
"""Print every non-ASCII character the game can show, one string, for the font subsetter.

Reads the game's texts, the two stories and the C++ sources of the game (the sources may not
exist yet; when they do, re-running the asset script picks up any new text they hold).
"""
import glob
import os
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
patterns = ["assets/texts/*.txt", "assets/story/*.txt", "Classes/*.cpp", "Classes/*.h"]
chars = set()
for pattern in patterns:
    for path in sorted(glob.glob(os.path.join(root, pattern))):
        with open(path, encoding="utf-8") as f:
            chars.update(c for c in f.read() if ord(c) > 0x7E)
sys.stdout.write("".join(sorted(chars)))
