#!/usr/bin/env python3
"""What the web page costs a player, measured on this machine in one run:

- the size of what a player downloads, file by file: raw, and as the server sends it (the brotli
  copy make web wrote, where there is one);
- on loopback, a 4G-like link (40 ms, 9 Mbit/s) and a slow 3G-like one (400 ms, 400 kbit/s), for
  a new player's first visit (a browser that has nothing of the page: no save, no worker, no
  cache), a returning player's first visit on this browser (a save, but the page's worker, its
  caches and the HTTP cache cleared through the browser once the worker had finished installing),
  a repeat visit (the worker's copies) and a repeat visit offline: the time from opening the page
  to the splash on the screen, to the game's first frame and to the scene the player goes to (the
  opening for a new player, the meadow for a returning one), and the bytes moved before the first
  frame and in all, raw and as sent (median of three);
- the cost of one meadow frame in headless Chromium (WebGL through SwiftShader), as a ratio
  against the desktop's software renderer drawing the same meadow (bench_game_frame) in this run;
- Lighthouse 12.2.3 (pinned in bench/lighthouse/, installed by `npm ci` into BUILD/lighthouse on
  the first run; it runs on Node 20), mobile with its default simulated throttling: the four
  scores (median of three) and the audits that failed.

  python3 bench/web_page.py [--site build-web/site] [--build build] [--links loopback 4G slow]
                            [--runs 3] [--no-lighthouse]
"""
import argparse
import json
import os
import plistlib
import shutil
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

# Recorded in the page: when the splash was on the screen (the page's own picture, or the
# game's first frame on a page without one), when the opening and the meadow were first up, and
# what Resource Timing says was moved.
WATCH = """
(function () {
  (function look() {
    var picture = document.getElementById('splash');
    if (picture && picture.complete && picture.naturalWidth) window.usagiSplashMs = performance.now();
    else if (window.Module && Module.usagiFirstFrameMs) window.usagiSplashMs = Module.usagiFirstFrameMs;
    else requestAnimationFrame(look);
  })();
  var t = setInterval(function () {
    try {
      var d = Module.usagiDump();
      if (d.scene.transition) return;
      if (d.scene.layer === 'Opening' && !window.usagiOpeningMs) window.usagiOpeningMs = performance.now();
      if (d.scene.layer === 'Game') { window.usagiMeadowMs = performance.now(); clearInterval(t); }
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


def forget_page(browser, url):
    """Nothing of the page kept but the save: the worker (once its install is over, so that it does
    not go on filling a cache afterwards), its caches and the HTTP cache cleared through the
    browser, and checked to be gone."""
    browser.wait_for("navigator.serviceWorker.getRegistration().then(r => !!(r && r.active && "
                     "r.active.state === 'activated' && !r.installing && !r.waiting))", 300,
                     "the service worker to be active")
    browser.navigate("about:blank")
    origin = url.rstrip("/")
    browser.page("Storage.clearDataForOrigin", origin=origin, storageTypes="service_workers,cache_storage")
    browser.page("Network.clearBrowserCache")
    # A file of the page's origin that registers nothing: the worker and its caches are gone.
    browser.navigate(url + "manifest.webmanifest")
    left = browser.wait_for("navigator.serviceWorker.getRegistrations().then(r => caches.keys()"
                            ".then(k => [r.length, k.length]))", 30)
    if left != [0, 0]:
        raise RuntimeError("the page was not forgotten: %d workers, %d caches left" % tuple(left))
    browser.navigate("about:blank")


def visit(browser, url, timeout, scene="window.usagiMeadowMs"):
    browser.navigate(url)
    first = browser.wait_for("Module.usagiFirstFrameMs", timeout)
    reached = browser.wait_for(scene, timeout)
    return {"splash": browser.wait_for("window.usagiSplashMs", timeout), "first": first, "scene": reached,
            "moved": browser.evaluate(MOVED)}


def link_runs(server, name, latency, down, runs=3):
    """Per visit kind: a list of visits (splash ms, first frame ms, scene ms, bytes moved)."""
    timeout = 60 if latency < 100 else 300
    url = server.url
    results = {"new player": [], "returning, first visit": [], "repeat": [], "offline": []}
    for _ in range(runs):
        browser = cdp.Chromium(390, 844, scale=3, mobile=True)
        try:
            browser.before_load(WATCH)
            browser.network(latency=latency, down=down, up=down)
            results["new player"].append(visit(browser, url, timeout, "window.usagiOpeningMs"))
        finally:
            browser.close()
        browser = cdp.Chromium(390, 844, scale=3, mobile=True)
        try:
            browser.before_load(WATCH)
            seed_meadow(browser, url)
            forget_page(browser, url)
            browser.network(latency=latency, down=down, up=down)
            results["returning, first visit"].append(visit(browser, url, timeout))
            browser.wait_for("navigator.serviceWorker.controller && caches.keys().then(k => k.length === 1)", timeout)
            browser.navigate("about:blank")
            results["repeat"].append(visit(browser, url, timeout))
            browser.navigate("about:blank")
            browser.network(offline=True)
            results["offline"].append(visit(browser, url, timeout))
        finally:
            browser.close()
    return results


def lighthouse(server, build, runs=3):
    """Lighthouse's four scores (median of `runs`) and what failed, or None without Node and npm."""
    home = os.path.join(os.path.abspath(build), "lighthouse")
    binary = os.path.join(home, "node_modules", ".bin", "lighthouse")
    if not os.path.exists(binary):
        if not shutil.which("npm"):
            print("lighthouse: skipped: no npm (apt-get install nodejs npm)")
            return None
        os.makedirs(home, exist_ok=True)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(HERE, "lighthouse", name), home)
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=home, check=True)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    flags = "--headless=new --use-angle=swiftshader --enable-unsafe-swiftshader"
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags += " --no-sandbox"
    categories = ("performance", "accessibility", "best-practices", "seo")
    scores, failed, metrics = {c: [] for c in categories}, set(), []
    for _ in range(runs):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([binary, server.url, "--output=json", "--output-path=" + out.name, "--quiet",
                            "--chrome-flags=" + flags], env=dict(os.environ, CHROME_PATH=chromium), check=True)
            report = json.load(open(out.name))
        for c in categories:
            scores[c].append(round(100 * (report["categories"][c]["score"] or 0)))
            for ref in report["categories"][c]["auditRefs"]:
                audit = report["audits"][ref["id"]]
                if ref.get("weight") and audit.get("score") is not None and audit["score"] < 0.9:
                    failed.add("%s: %s (%.2f)" % (c, ref["id"], audit["score"]))
        metrics.append({m: report["audits"][m].get("numericValue") for m in
                        ("first-contentful-paint", "largest-contentful-paint", "total-blocking-time", "speed-index")})
        for m, v in metrics[-1].items():
            if v is None:
                print("lighthouse: no %s: %s" % (m, report["audits"][m].get("errorMessage")))
        outside = [r["url"] for r in report["audits"]["network-requests"]["details"]["items"]
                   if not r["url"].startswith(("http://127.", "http://[::1]", "data:", "blob:"))]
        if outside:
            print("lighthouse: requests off this machine: %s" % outside[:3])
    return ({c: statistics.median(v) for c, v in scores.items()}, sorted(failed),
            {m: statistics.median([x[m] for x in metrics if x[m] is not None] or [float("nan")]) for m in metrics[0]})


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
    parser.add_argument("--no-lighthouse", action="store_true")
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
        print("median of %d (each: ms to the splash on the screen, to the game's first frame and to the "
              "scene the player goes to, the opening or the meadow; kB moved before the first frame and in all, "
              "raw / as sent)" % args.runs)
        for name, latency, down in LINKS:
            if args.links and name.split()[0].split("-")[0] not in args.links:
                continue
            results = link_runs(server, name, latency, down, args.runs)
            for kind, rows in results.items():
                med = lambda f: statistics.median(f(r) for r in rows)  # noqa: E731
                print("  %-13s %-23s splash %6.0f  first frame %6.0f  %s %6.0f ms  before the first frame "
                      "%5.0f / %5.0f kB  in all %5.0f / %5.0f kB   (first frames %s)"
                      % (name, kind, med(lambda r: r["splash"]), med(lambda r: r["first"]),
                         "opening" if kind == "new player" else "meadow ", med(lambda r: r["scene"]),
                         med(lambda r: r["moved"]["rawFirst"]) / 1000, med(lambda r: r["moved"]["sentFirst"]) / 1000,
                         med(lambda r: r["moved"]["raw"]) / 1000, med(lambda r: r["moved"]["sent"]) / 1000,
                         ", ".join("%.0f" % r["first"] for r in rows)), flush=True)
        step, fps, layer = browser_frame_ms(server)
        scored = None if args.no_lighthouse else lighthouse(server, args.build, args.runs)
    finally:
        server.close()
    if scored:
        scores, failed, metrics = scored
        print("lighthouse 12.2.3, mobile, simulated throttling (median of %d): performance %d, accessibility %d, "
              "best practices %d, SEO %d" % ((args.runs,) + tuple(scores[c] for c in scores)))
        print("  first contentful paint %.0f ms, largest contentful paint %.0f ms, total blocking time %.0f ms, "
              "speed index %.0f ms" % tuple(metrics.values()))
        print("  failed (score under 0.9 in some run): %s" % ("; ".join(failed) or "none"))
    desktop = desktop_frame_ms(args.build)
    print("meadow frame (%s): browser %.2f ms a step (%.0f frames a second reached), desktop software "
          "renderer %.2f ms; browser / desktop = %.2f" % (layer, step, fps, desktop, step / desktop))


if __name__ == "__main__":
    main()
