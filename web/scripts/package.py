#!/usr/bin/env python3
"""Puts the page together in its site folder, as a player's browser and any static host take it.

  package.py --out SITE --build DIR --rest DIR --splash FILE --group NAME=PATTERN,... ...
             --loader FILE --worker FILE --page FILE...
  package.py --reseal SITE     after a file of SITE was changed by hand (the tests make a "new
                               build" so): the worker's list and version, and the compressed
                               copies of the changed files, made anew

- The files that never change under a name get their content's hash in it (usagi.<hash>.js,
  .wasm, .data, the splash picture splash.<hash>.png and the later resources
  usagi-rest.<group>.<hash>.data), so a host may let browsers keep them for a year; index.html is
  told their names and their SHA-256, and checks each before the game uses it.
- The splash picture is the page's own: index.html shows it at once, and the loader puts it into
  the game's file system for the game's first frame (in 256 colours: see fewer_colours).
- The resources the splash does not need go into one archive per group (--group, in the order the
  page fetches them; a file goes into the first group that names it, and a later group that also
  names it needs that archive too; the group with the pattern * takes every file no other names).
  The page fetches them after its first frame, the group a scene asks for first.
- sw.js, the service worker, lists every file of this build with its SHA-256 and a version made of
  them all: a browser keeps exactly one build for offline play and never mixes two.
- Beside each file that compresses, a brotli (.br) and a gzip (.gz) copy, for servers that send
  what the browser takes without compressing anything on a request.

The site is written to a fresh folder that then replaces the old one, so no file of an earlier
build lingers in it."""
import base64
import fnmatch
import argparse
import gzip
import hashlib
import html
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

# The kinds that compress; pictures, sounds and the sheets are compressed already (the archives
# of them get a copy only where it is worth it, see below).
COMPRESSIBLE = (".html", ".js", ".wasm", ".data", ".json", ".webmanifest", ".ttf", ".ico", ".txt")
# A compressed copy that saves less than this share is left out: the file goes as it is.
WORTH = 0.02
# The tag in index.html that loads the game; the loader script takes its place and loads the game
# under its hashed name, with the tag's other attributes.
SCRIPT_TAG = re.compile(r'<script src="usagi\.js"([^>]*)></script>')
ATTRIBUTE = re.compile(r'\s+([a-zA-Z-]+)="([^"]*)"')


def digest(data):
    return hashlib.sha256(data).hexdigest()


def hashed(stem, ext, data):
    return "%s.%s%s" % (stem, digest(data)[:16], ext)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def rest_files(folder):
    """Every file under folder, as /Resources/... -> its bytes."""
    found = {}
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            found["/Resources/" + os.path.relpath(path, folder).replace(os.sep, "/")] = read(path)
    return found


def archive(files):
    """The files (target -> bytes) in one blob with its index."""
    entries, blob = [], bytearray()
    for target, data in sorted(files.items()):
        entries.append([target, len(blob), len(blob) + len(data)])
        blob += data
    return bytes(blob), entries


def parse_groups(options):
    """--group NAME=PATTERN,PATTERN... in order: [(name, [patterns])]."""
    groups = []
    for option in options:
        name, _, patterns = option.partition("=")
        if not re.fullmatch(r"[a-z]+", name) or not patterns or name in dict(groups):
            sys.exit("package: --group %r is not NAME=PATTERN,... with a new lowercase name" % option)
        groups.append((name, patterns.split(",")))
    if sum("*" in patterns for _, patterns in groups) > 1:
        sys.exit("package: only one group may take every other file (*)")
    return groups


def group_archives(groups, files):
    """Per group, the archives it needs (its own first) and each archive's files."""
    by_group = {name: {} for name, _ in groups}
    needs = {name: [] for name, _ in groups}
    rest = [name for name, patterns in groups if "*" in patterns]
    for target in sorted(files):
        name = target[len("/Resources/"):]
        named = [g for g, patterns in groups if any(p != "*" and fnmatch.fnmatchcase(name, p) for p in patterns)]
        named = named or rest
        if not named:
            sys.exit("package: no group takes %s" % name)
        by_group[named[0]][target] = files[target]
        for g in named[1:]:
            if named[0] not in needs[g]:
                needs[g].append(named[0])
    for name, _ in groups:
        if not by_group[name]:
            sys.exit("package: the group %s has no files" % name)
    return by_group, {name: [name] + needs[name] for name, _ in groups}


def fewer_colours(picture):
    """The splash picture as every player downloads it before anything else: the same picture in
    a palette of 256 colours (its flat art has few more; what differs lies along the edges, a few
    steps of a channel), undithered so that its flat colours stay flat, at a third of its bytes.
    Kept only where it is smaller."""
    fewer = subprocess.run(["pngquant", "--speed", "1", "--strip", "--nofs", "256", "-"], input=picture,
                           capture_output=True, check=True).stdout
    return fewer if len(fewer) < len(picture) else picture


def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit PNG (grey, RGB, palette or RGBA, not
    interlaced); ValueError for any other."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, chunks, head, palette = 8, [], None, b""
    while pos + 8 <= len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + n
    if head is None:
        raise ValueError("a PNG without its header")
    width, height, depth, colour = head[:4]
    bpp = {0: 1, 2: 3, 3: 1, 6: 4}.get(colour)
    if depth != 8 or not bpp or head[6] or (colour == 3 and not palette):
        raise ValueError("a PNG of depth %d, colour type %d, interlace %d" % (depth, colour, head[6]))
    raw, stride = zlib.decompress(b"".join(chunks)), width * bpp
    rows, prior = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prior[i], prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if colour == 3:
            rows.append([tuple(palette[3 * v:3 * v + 3]) for v in line])
        elif colour == 0:
            rows.append([(v, v, v) for v in line])
        else:
            rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prior = line
    return width, height, rows


def bottom_edge(picture):
    """The colour just inside the frame line along the picture's bottom edge, and how many rows
    that line has, as the game finds them in its middle column (Classes/StoryPictures.cpp): the
    page places its splash with them before the picture has even arrived. None for a picture
    png_pixels does not read."""
    try:
        width, height, rows = png_pixels(picture)
    except (ValueError, zlib.error, struct.error):
        return None

    def rgb(y):
        return rows[y][width // 2]

    inside = max(0, height - 1 - height // 40)
    fill, frame_rows = rgb(inside), 0
    while frame_rows < height - 1 - inside and sum(abs(a - b) for a, b in zip(rgb(height - 1 - frame_rows), fill)) > 24:
        frame_rows += 1
    return {"fill": list(fill), "frameRows": frame_rows, "height": height}


def brotli(data):
    return subprocess.run(["brotli", "-q", "11", "-c", "-"], input=data, capture_output=True, check=True).stdout


def worker_table(files):
    """The worker's version and its list of files by SHA-256."""
    listed = sorted(files)
    version = digest("".join("%s %s\n" % (n, digest(files[n])) for n in listed).encode())[:16]
    return version, json.dumps([[n, digest(files[n])] for n in listed], indent=1)


def compressed_copies(folder, name, data):
    """Writes the copies that are worth it (and removes those that are not); the smallest size."""
    smallest = len(data)
    for suffix, pack in ((".br", brotli), (".gz", lambda d: gzip.compress(d, 9, mtime=0))):
        path = os.path.join(folder, name + suffix)
        packed = pack(data) if name.endswith(COMPRESSIBLE) else None
        if packed is not None and len(packed) <= len(data) * (1 - WORTH):
            with open(path, "wb") as f:
                f.write(packed)
            smallest = min(smallest, len(packed))
        elif os.path.exists(path):
            os.remove(path)
    return smallest


def unbrotli(data):
    return subprocess.run(["brotli", "-d", "-c", "-"], input=data, capture_output=True, check=True).stdout


def copies_hold(folder, name, data):
    """Whether the compressed copies beside a file are all there and all hold its bytes (a file
    without copies is tried again: it may compress now)."""
    path = os.path.join(folder, name)
    if not os.path.exists(path + ".br"):
        return False
    for suffix, unpack in ((".br", unbrotli), (".gz", gzip.decompress)):
        if os.path.exists(path + suffix):
            try:
                if unpack(read(path + suffix)) != data:
                    return False
            except (OSError, EOFError, subprocess.CalledProcessError):
                return False
    return True


def reseal(site):
    files, changed = {}, []
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if name.endswith((".br", ".gz")) or name == "sw.js" or not os.path.isfile(path):
            continue
        files[name] = read(path)
        # By content, not by time: a copy made in the same instant as a change, or a file put back
        # with its old time, would otherwise keep sending its old bytes to the clients that take it.
        if not copies_hold(site, name, files[name]):
            changed.append(name)
    version, table = worker_table(files)
    worker = read(os.path.join(site, "sw.js")).decode("utf-8")
    worker = re.sub(r"const VERSION = '[0-9a-f]+';", "const VERSION = '%s';" % version, worker, count=1)
    worker = re.sub(r"const FILES = \[.*?\n\];", lambda m: "const FILES = %s;" % table, worker, count=1, flags=re.S)
    with open(os.path.join(site, "sw.js"), "wb") as f:
        f.write(worker.encode("utf-8"))
    for name in changed + ["sw.js"]:
        compressed_copies(site, name, read(os.path.join(site, name)))
    print("web: %s resealed as build %s" % (site, version))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--reseal":
        return reseal(sys.argv[2])
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--build", required=True, help="emscripten's usagi.js, usagi.wasm and usagi.data")
    parser.add_argument("--rest", required=True, help="the resources the page fetches after its first frame")
    parser.add_argument("--splash", required=True, help="the splash picture, which the page itself shows")
    parser.add_argument("--group", action="append", required=True,
                        help="NAME=PATTERN,...: a group of the later resources, in the order they are fetched")
    parser.add_argument("--loader", required=True, help="the page's loader script, written into index.html")
    parser.add_argument("--worker", required=True, help="the service worker's source")
    parser.add_argument("--page", nargs="+", required=True, help="the page's own files (index.html first)")
    args = parser.parse_args()

    files = {}  # site name -> bytes
    names = {}  # the name emscripten asks for -> the name in the site
    first = []  # what the page fetches and checks before the game runs
    for plain, stem, ext in (("usagi.wasm", "usagi", ".wasm"), ("usagi.data", "usagi", ".data")):
        data = read(os.path.join(args.build, plain))
        names[plain] = hashed(stem, ext, data)
        files[names[plain]] = data
        first.append({"name": plain, "url": names[plain], "sha256": digest(data), "size": len(data)})
    splash = fewer_colours(read(args.splash))
    splash_name = hashed("splash", os.path.splitext(args.splash)[1], splash)
    files[splash_name] = splash
    first.append({"name": "splash", "url": splash_name, "sha256": digest(splash), "size": len(splash),
                  "path": "/Resources/" + os.path.basename(args.splash)})
    script = read(os.path.join(args.build, "usagi.js"))
    script_name = hashed("usagi", ".js", script)
    files[script_name] = script

    groups = parse_groups(args.group)
    by_group, needs = group_archives(groups, rest_files(args.rest))
    archives = {}
    for name, _ in groups:
        blob, entries = archive(by_group[name])
        url = hashed("usagi-rest." + name, ".data", blob)
        files[url] = blob
        archives[name] = {"url": url, "sha256": digest(blob), "size": len(blob), "files": entries}

    index = None
    for path in args.page:
        name = os.path.basename(path)
        if name in files:
            sys.exit("package: two files named %s" % name)
        files[name] = read(path)
        if name == "index.html":
            index = files[name].decode("utf-8")
    tags = SCRIPT_TAG.findall(index or "")
    if len(tags) != 1 or ATTRIBUTE.sub("", tags[0]).strip():
        sys.exit('package: index.html must load the game with exactly one <script src="usagi.js" ...></script>')
    attributes = dict(ATTRIBUTE.findall(tags[0]))
    splash_tag = 'src="%s"' % os.path.basename(args.splash)
    if index.count(splash_tag) != 1:
        sys.exit("package: index.html must show the splash picture with exactly one %s" % splash_tag)
    # Placed and its fill coloured by the page before it has arrived (the page reads them from
    # the picture itself where this reader cannot).
    edge = bottom_edge(splash)
    if edge:
        splash_tag_placed = 'src="%s" data-edge="%s"' % (splash_name, html.escape(json.dumps(edge)))
    else:
        splash_tag_placed = 'src="%s"' % splash_name
    index = index.replace(splash_tag, splash_tag_placed)
    # Its preload, fetched before anything else.
    index = index.replace('href="%s"' % os.path.basename(args.splash), 'href="%s"' % splash_name)

    build = {"files": names, "script": script_name, "attributes": attributes,
             "integrity": "sha256-" + base64.b64encode(hashlib.sha256(script).digest()).decode(),
             "first": first, "order": [name for name, _ in groups], "needs": needs, "archives": archives}
    loader = read(args.loader).decode("utf-8")
    block = ("<script>\n  var usagiBuild = %s;\n</script>\n<script>\n%s</script>"
             % (json.dumps(build, separators=(",", ":")), loader))
    files["index.html"] = SCRIPT_TAG.sub(lambda m: block, index, count=1).encode("utf-8")

    # The worker: every file but itself, by its SHA-256; the version names them all.
    version, table = worker_table(files)
    worker = read(args.worker).decode("utf-8")
    for key, value in (("@VERSION@", version), ("@FILES@", table)):
        if worker.count(key) != 1:
            sys.exit("package: the worker's source must hold %s once" % key)
        worker = worker.replace(key, value)
    files["sw.js"] = worker.encode("utf-8")

    out = os.path.abspath(args.out)
    fresh = out + ".new"
    shutil.rmtree(fresh, ignore_errors=True)
    os.makedirs(fresh)
    raw = served = 0
    for name, data in sorted(files.items()):
        with open(os.path.join(fresh, name), "wb") as f:
            f.write(data)
        raw += len(data)
        served += compressed_copies(fresh, name, data)
    old = out + ".old"
    shutil.rmtree(old, ignore_errors=True)
    if os.path.exists(out):
        os.rename(out, old)
    os.rename(fresh, out)
    shutil.rmtree(old, ignore_errors=True)
    print("web: the page's %d files, %d bytes (%d as brotli where it helps), build %s"
          % (len(files), raw, served, version))


if __name__ == "__main__":
    main()
