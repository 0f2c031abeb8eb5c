#!/usr/bin/env python3
"""Digests of what pictures decode to, so that a recompressed file can be shown to hold every pixel
it held before: for each PNG named, "name width height digest", where the digest is 64-bit FNV-1a
over its RGBA pixels (8 bits a channel, top row first), as ImageMagick decodes them. The unit test
ResourcePixels decodes the same files with the engine and compares.

  pixel_digest.py ROOT FILE...      (names relative to ROOT, one line each on stdout)"""
import os
import subprocess
import sys


def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    root = sys.argv[1]
    for name in sys.argv[2:]:
        path = os.path.join(root, name)
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True, capture_output=True,
                              text=True).stdout.split()
        rgba = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        w, h = int(size[0]), int(size[1])
        if len(rgba) != w * h * 4:
            sys.exit("pixel_digest: %s decoded to %d bytes, not %d x %d x 4" % (name, len(rgba), w, h))
        print("%s %d %d %016x" % (name, w, h, fnv1a64(rgba)))


if __name__ == "__main__":
    main()
