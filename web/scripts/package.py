#!/usr/bin/env python3
"""Puts the page together in its site folder, as a player's browser and any static host take it.

  package.py --out SITE --build DIR --rest DIR --loader FILE --worker FILE --page FILE...
  package.py --reseal SITE     after a file of SITE was changed by hand (the tests make a "new
                               build" so): the worker's list and version, and the compressed
                               copies of the changed files, made anew

- The files that never change under a name get their content's hash in it (usagi.<hash>.js,
  .wasm, .data and the later resources usagi-rest.<hash>.data), so a host may let browsers keep them
  for a year; index.html is told their names.
- The resources the splash does not need go into one archive of their own, which the page fetches
  after its first frame (its index of files is written into index.html).
- sw.js, the service worker, lists every file of this build with its SHA-256 and a version made of
  them all: a browser keeps exactly one build for offline play and never mixes two.
- Beside each file that compresses, a brotli (.br) and a gzip (.gz) copy, for servers that send
  what the browser takes without compressing anything on a request.

The site is written to a fresh folder that then replaces the old one, so no file of an earlier
build lingers in it."""
import argparse
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys

# The kinds that compress; pictures, sounds and the sheets are compressed already (the archives
# of them get a copy only where it is worth it, see below).
COMPRESSIBLE = (".html", ".js", ".wasm", ".data", ".json", ".webmanifest", ".ttf", ".ico", ".txt")
# A compressed copy that saves less than this share is left out: the file goes as it is.
WORTH = 0.05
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


def rest_archive(folder):
    """Every file under folder (as /Resources/...), in one blob with its index."""
    entries, blob = [], bytearray()
    for base, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(base, name)
            data = read(path)
            target = "/Resources/" + os.path.relpath(path, folder).replace(os.sep, "/")
            entries.append([target, len(blob), len(blob) + len(data)])
            blob += data
    return bytes(blob), entries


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


def reseal(site):
    files, changed = {}, []
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if name.endswith((".br", ".gz")) or name == "sw.js" or not os.path.isfile(path):
            continue
        files[name] = read(path)
        br = path + ".br"
        if not os.path.exists(br) or os.path.getmtime(br) < os.path.getmtime(path):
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
    parser.add_argument("--loader", required=True, help="the page's loader script, written into index.html")
    parser.add_argument("--worker", required=True, help="the service worker's source")
    parser.add_argument("--page", nargs="+", required=True, help="the page's own files (index.html first)")
    args = parser.parse_args()

    files = {}  # site name -> bytes
    names = {}  # the name emscripten asks for -> the name in the site
    for plain, stem, ext in (("usagi.wasm", "usagi", ".wasm"), ("usagi.data", "usagi", ".data")):
        data = read(os.path.join(args.build, plain))
        names[plain] = hashed(stem, ext, data)
        files[names[plain]] = data
    script = read(os.path.join(args.build, "usagi.js"))
    script_name = hashed("usagi", ".js", script)
    files[script_name] = script
    blob, entries = rest_archive(args.rest)
    rest_name = hashed("usagi-rest", ".data", blob)
    files[rest_name] = blob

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

    build = {"files": names, "script": script_name, "attributes": attributes,
             "rest": {"url": rest_name, "files": entries}}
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
