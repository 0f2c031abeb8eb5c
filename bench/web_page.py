#!/usr/bin/env python3
"""What the web page costs a player, measured on this machine in one run:

- the size of what a player downloads (page, script, wasm, packed resources), raw and gzip;
- the time from opening the page to its first drawn frame, over loopback (median of three loads);
- the cost of one meadow frame in headless Chromium (WebGL through SwiftShader), as a ratio
  against the desktop's software renderer drawing the same meadow (bench_game_frame) in this run.

  python3 bench/web_page.py [--site build-web/site] [--build build]
"""
import argparse
import gzip
import json
import os
import plistlib
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
import cdp  # noqa: E402
from test_page import Page, Server  # noqa: E402

# The meadow of bench_game_frame: eight cabbages, thirty carrots, nothing growing meanwhile.
EPOCH = 1_900_000_000
MEADOW = {"numstart": 3, "tutorialstate": 9, "currentnum": 8, "food2currentnum": 30, "exp": 1000,
          "round": 1, "lastspawntime": EPOCH + 3600}


def sizes(site):
    rows = []
    for name in ("index.html", "usagi.js", "usagi.wasm", "usagi.data"):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        rows.append((name, len(data), len(gzip.compress(data, 9))))
    return rows


def first_frames(server, loads=3):
    times = []
    for _ in range(loads):
        browser = cdp.Chromium()
        try:
            browser.navigate(server.url + "?info=http://127.0.0.1:1/usagi/info.php")
            times.append(browser.wait_for("Module.usagiFirstFrameMs", 60))
        finally:
            browser.close()
    return times


def browser_frame_ms(server, frames=300):
    browser = cdp.Chromium()
    try:
        browser.navigate(server.url + "?frames=1&info=http://127.0.0.1:1/usagi/info.php")
        browser.wait_for("Module.usagiStorage && Module.usagiStorage.loaded && Module.usagiFrames() >= 1", 60)
        save = list(plistlib.dumps(MEADOW))
        browser.evaluate("FS.writeFile('/usagi-data/data.plist', new Uint8Array(%s));"
                         "FS.syncfs(false, function(){ Module.usagiStorage.seeded = true; });" % json.dumps(save))
        browser.wait_for("Module.usagiStorage.seeded", 10)
        browser.navigate(server.url + "?epoch=%d&info=http://127.0.0.1:1/usagi/info.php" % EPOCH)
        meadow = Page(browser).wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"],
                                         "the meadow", 60)
        layer = meadow["scene"]["layer"]
        time.sleep(1)
        start_frames = browser.evaluate("Module.usagiFrames()")
        start_ms = browser.evaluate("Module.usagiStepMs()")
        start_wall = time.time()
        browser.wait_for("Module.usagiFrames() >= %d" % (start_frames + frames), 120)
        n = browser.evaluate("Module.usagiFrames()") - start_frames
        step = (browser.evaluate("Module.usagiStepMs()") - start_ms) / n
        fps = n / (time.time() - start_wall)
        return step, fps, layer
    finally:
        browser.close()


def desktop_frame_ms(build):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([os.path.join(build, "bench", "bench_game_frame"), "--benchmark_filter=^BM_MeadowUpdateAndDraw",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        bench = json.load(open(out.name))["benchmarks"][0]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[bench["time_unit"]]
    return bench["real_time"] * scale


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default="build-web/site")
    parser.add_argument("--build", default="build")
    args = parser.parse_args()
    promoserver = os.path.join(args.build, "tools", "promoserver", "promoserver")

    total_raw = total_gz = 0
    print("download          raw bytes   gzip -9")
    for name, raw, gz in sizes(args.site):
        total_raw += raw
        total_gz += gz
        print("  %-12s %12d %9d" % (name, raw, gz))
    print("  %-12s %12d %9d" % ("total", total_raw, total_gz))

    server = Server(promoserver, args.site)
    try:
        firsts = first_frames(server)
        print("first frame after opening the page: median %.0f ms (%s)"
              % (statistics.median(firsts), ", ".join("%.0f" % t for t in firsts)))
        step, fps, layer = browser_frame_ms(server)
    finally:
        server.close()
    desktop = desktop_frame_ms(args.build)
    print("meadow frame (%s): browser %.2f ms a step (%.0f frames a second reached), desktop software "
          "renderer %.2f ms; browser / desktop = %.2f" % (layer, step, fps, desktop, step / desktop))


if __name__ == "__main__":
    main()
