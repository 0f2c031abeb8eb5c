#!/usr/bin/env python3
"""What the web page costs a player, measured on this machine in one run:

- the size of what a player downloads, file by file: raw, and as the server sends it (the brotli
  copy make web wrote, where there is one);
- on loopback, a 4G-like link (40 ms, 9 Mbit/s) and a slow 3G-like one (400 ms, 400 kbit/s), for a
  first visit (nothing kept), a repeat visit (the service worker's copies) and a repeat visit
  offline: the time from opening the page to its first frame and to the meadow (a player with a
  save), and the bytes moved before the first frame and in all, raw and as sent (median of three);
- the cost of one meadow frame in headless Chromium (WebGL through SwiftShader), as a ratio
  against the desktop's software renderer drawing the same meadow (bench_game_frame) in this run.

  python3 bench/web_page.py [--site build-web/site] [--build build]
"""
import argparse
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


LINKS = (("loopback", 0, -1), ("4G-like", 40, 9_000_000 // 8), ("slow 3G-like", 400, 400_000 // 8))

# Recorded in the page: when the meadow was first up, and what Resource Timing says was moved.
WATCH = """
(function () {
  var t = setInterval(function () {
    try {
      var d = Module.usagiDump();
      if (d.scene.layer === 'Game' && !d.scene.transition) { window.usagiMeadowMs = performance.now(); clearInterval(t); }
    } catch (e) {}
  }, 50);
})();
"""
MOVED = """
(function () {
  var first = Module.usagiFirstFrameMs, all = performance.getEntriesByType('navigation')
    .concat(performance.getEntriesByType('resource'));
  var r = {raw: 0, sent: 0, rawFirst: 0, sentFirst: 0};
  all.forEach(function (e) {
    if (e.name.indexOf(location.origin) !== 0) return;
    r.raw += e.decodedBodySize; r.sent += e.transferSize;
    if (e.responseEnd <= first) { r.rawFirst += e.decodedBodySize; r.sentFirst += e.transferSize; }
  });
  return r;
})()
"""


def sizes(site):
    rows = []
    for name in sorted(os.listdir(site)):
        if name.endswith((".br", ".gz")):
            continue
        raw = os.path.getsize(os.path.join(site, name))
        br = os.path.join(site, name + ".br")
        rows.append((name, raw, os.path.getsize(br) if os.path.exists(br) else raw))
    return rows


def seed_meadow(browser, url):
    """A save of a player on the meadow, written through the page into this profile's storage."""
    Page(browser).seed_through_page(url + "?frames=1&info=http://127.0.0.1:1/usagi/info.php",
                                    {"data.plist": plistlib.dumps(MEADOW)}, 120)


def forget_page(browser):
    """Nothing of the page kept but the save: no worker, no caches, an empty HTTP cache."""
    browser.evaluate("navigator.serviceWorker.getRegistrations().then(rs => Promise.all(rs.map(r => r.unregister())))"
                     ".then(() => caches.keys()).then(ks => Promise.all(ks.map(k => caches.delete(k)))).then(() => 1)")
    browser.page("Network.clearBrowserCache")
    browser.navigate("about:blank")
    time.sleep(0.5)


def visit(browser, url, timeout):
    browser.navigate(url + "?info=http://127.0.0.1:1/usagi/info.php")
    first = browser.wait_for("Module.usagiFirstFrameMs", timeout)
    meadow = browser.wait_for("window.usagiMeadowMs", timeout)
    return first, meadow, browser.evaluate(MOVED)


def link_runs(server, name, latency, down, runs=3):
    """Per visit kind: lists of (first frame ms, meadow ms, bytes moved)."""
    timeout = 60 if latency < 100 else 300
    results = {"first": [], "repeat": [], "offline": []}
    for _ in range(runs):
        browser = cdp.Chromium(390, 844, scale=3, mobile=True)
        try:
            browser.before_load(WATCH)
            seed_meadow(browser, server.url)
            forget_page(browser)
            browser.network(latency=latency, down=down, up=down)
            results["first"].append(visit(browser, server.url, timeout))
            browser.wait_for("navigator.serviceWorker.controller && caches.keys().then(k => k.length === 1)", timeout)
            browser.navigate("about:blank")
            results["repeat"].append(visit(browser, server.url, timeout))
            browser.navigate("about:blank")
            browser.network(offline=True)
            results["offline"].append(visit(browser, server.url, timeout))
        finally:
            browser.close()
    return results


def browser_frame_ms(server, frames=300):
    browser = cdp.Chromium()
    try:
        seed_meadow(browser, server.url)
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
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--links", nargs="*", help="only these: loopback 4G slow")
    args = parser.parse_args()
    promoserver = os.path.join(args.build, "tools", "promoserver", "promoserver")

    print("machine load (1, 5, 15 min): %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    total_raw = total_sent = 0
    print("file                                      raw bytes   as sent (brotli)")
    for name, raw, sent in sizes(args.site):
        total_raw += raw
        total_sent += sent
        print("  %-38s %10d %10d" % (name, raw, sent))
    print("  %-38s %10d %10d" % ("total", total_raw, total_sent))

    server = Server(promoserver, args.site)
    try:
        print("median of %d (each: ms to the first frame, ms to the meadow; kB moved before the first "
              "frame and in all, raw / as sent)" % args.runs)
        for name, latency, down in LINKS:
            if args.links and name.split()[0].split("-")[0] not in args.links:
                continue
            results = link_runs(server, name, latency, down, args.runs)
            for kind, rows in results.items():
                med = lambda f: statistics.median(f(r) for r in rows)  # noqa: E731
                print("  %-13s %-8s first frame %6.0f ms  meadow %6.0f ms  before the first frame %5.0f / %5.0f kB"
                      "  in all %5.0f / %5.0f kB   (first frames %s)"
                      % (name, kind, med(lambda r: r[0]), med(lambda r: r[1]), med(lambda r: r[2]["rawFirst"]) / 1000,
                         med(lambda r: r[2]["sentFirst"]) / 1000, med(lambda r: r[2]["raw"]) / 1000,
                         med(lambda r: r[2]["sent"]) / 1000, ", ".join("%.0f" % r[0] for r in rows)), flush=True)
        step, fps, layer = browser_frame_ms(server)
    finally:
        server.close()
    desktop = desktop_frame_ms(args.build)
    print("meadow frame (%s): browser %.2f ms a step (%.0f frames a second reached), desktop software "
          "renderer %.2f ms; browser / desktop = %.2f" % (layer, step, fps, desktop, step / desktop))


if __name__ == "__main__":
    main()
