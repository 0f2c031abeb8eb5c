#!/usr/bin/env python3
"""Frames a second of the web page on a phone's screen, measured in headless Chromium (WebGL through
SwiftShader, 390 x 844 points, touch) in one run:

- per screen: the meadow, the book while a finger swipes its pages back and forth, and the ad window
  (the leave window the back key opens on the meadow);
- at 3 and 2 pixels a point, and at 1x and 4x CPU throttling;
- for each: the frames a second the game reached, the share of the time its own steps took on the
  main thread (the rest is the browser's: compositing, and drawing the canvas's pixels), the
  canvas's backing size in pixels, and how many times over the screen is covered (1.00 is every
  pixel drawn once): by the drawn nodes' boxes in the scene's dump ("boxes", what the scene asks
  for), and by what the renderer painted in its last frame after leaving out what opaque pictures
  hide ("painted", from the dump's render section; "-" for a build that does not count).

With --baseline SITE a second build (an older one) is measured the same way, screen for screen and
alternating with this one, and the table gets the ratio of the two.

  python3 bench/web_fps.py [--site build-web/site] [--baseline OLD_SITE] [--build build] [--seconds 4]
"""
import argparse
import os
import plistlib
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
import cdp  # noqa: E402
from test_page import DESIGN_H, DESIGN_W, Page, Server, centre, find, walk  # noqa: E402

EPOCH = 1_900_000_000
# A player on the meadow after the tutorial, with cabbages and carrots about.
MEADOW = {"numstart": 3, "tutorialstate": 9, "currentnum": 8, "food2currentnum": 30, "exp": 1000,
          "round": 1, "lastspawntime": EPOCH + 3600}
TAG_BOOK = 1018
TAG_AD_WINDOW = 1024
NO_INFO = "info=http://127.0.0.1:1/usagi/info.php"
WIDTH, HEIGHT = 390, 844

# The page's own frames and its steps' time, from now on.
MARK = ("(function(){window.usagiFpsMark={t:performance.now(),f:Module.usagiFrames(),s:Module.usagiStepMs()};"
        "return true;})()")
READ = ("(function(){var m=window.usagiFpsMark,t=performance.now()-m.t;"
        "return {fps:1000*(Module.usagiFrames()-m.f)/t,busy:(Module.usagiStepMs()-m.s)/t,"
        "canvas:[canvas.width,canvas.height]};})()")


class Phone(Page):
    def to_screen(self, x, y):
        scale = HEIGHT / DESIGN_H
        return (WIDTH - DESIGN_W * scale) / 2 + x * scale, (DESIGN_H - y) * scale

    def tap(self, x, y):
        self.b.touch(*self.to_screen(x, y))

    def has(self, tag):
        return bool(find(self.dump(), lambda n, p: n["tag"] == tag))


def swipe(browser, seconds):
    """A finger on the book's page moving right and left, back and forth, for `seconds`."""
    y = HEIGHT * 0.55
    xs = [WIDTH * (0.2 + 0.6 * abs((i % 40) - 20) / 20) for i in range(40)]
    point = lambda x: [{"x": x, "y": y, "id": 1, "radiusX": 4, "radiusY": 4, "force": 1}]  # noqa: E731
    browser.page("Input.dispatchTouchEvent", type="touchStart", touchPoints=point(xs[0]))
    end = time.time() + seconds
    i = 0
    while time.time() < end:
        i += 1
        browser.page("Input.dispatchTouchEvent", type="touchMove", touchPoints=point(xs[i % len(xs)]))
        time.sleep(0.016)
    browser.page("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


# What draws pixels (containers only pass their children on).
DRAWN = ("Sprite", "Scale9Sprite", "LayerColor", "Label", "ProgressTimer")


def coverage(dump):
    """How many times over the drawn nodes cover the screen's part of the design (their boxes cut to
    it, added up): 1 is every pixel drawn once."""
    visible_w = WIDTH * DESIGN_H / HEIGHT
    x0, x1 = (DESIGN_W - visible_w) / 2, (DESIGN_W + visible_w) / 2
    area = 0.0
    for n, box, shown, path in walk(dump["tree"]):
        if shown and n["type"] in DRAWN and n.get("opacity", 255) > 0:
            w = max(0.0, min(box[0] + box[2], x1) - max(box[0], x0))
            h = max(0.0, min(box[1] + box[3], DESIGN_H) - max(box[1], 0))
            area += w * h
    return area / (visible_w * DESIGN_H)


def measure(browser, seconds, during=None):
    browser.evaluate(MARK)
    if during:
        during(browser, seconds)
    else:
        time.sleep(seconds)
    out = browser.evaluate(READ)
    dump = Page(browser).dump()
    out["coverage"] = coverage(dump)
    out["painted"] = (dump.get("render") or {}).get("coverage")
    return out


def screens(url, scale, throttle, seconds, cap=None):
    """{screen: (fps, busy share, canvas size)} for one build at one density and throttle; `cap`
    sets the canvas's most pixels a design point in place of the build's own."""
    browser = cdp.Chromium(WIDTH, HEIGHT, scale=scale, mobile=True)
    out = {}
    try:
        if cap is not None:
            browser.before_load("window.usagiMaxPixelsPerPoint = %s;" % ("Infinity" if cap == float("inf") else cap))
        phone = Phone(browser)
        phone.seed_through_page(url + "?frames=1&" + NO_INFO, {"data.plist": plistlib.dumps(MEADOW)}, 120)
        browser.navigate(url + "?" + NO_INFO)
        phone.wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"], "the meadow", 90)
        time.sleep(1.5)
        browser.page("Emulation.setCPUThrottlingRate", rate=throttle)
        time.sleep(0.5)
        out["meadow"] = measure(browser, seconds)

        browser.page("Emulation.setCPUThrottlingRate", rate=1)
        book = find(phone.dump(), lambda n, p: n["type"] == "MenuItem" and n["frame"] == "collection.png")
        if book:
            phone.tap(*centre(book[0][1]))
            phone.wait_dump(lambda d: find(d, lambda n, p: n["tag"] == TAG_BOOK), "the book", 10)
            time.sleep(1.0)
            browser.page("Emulation.setCPUThrottlingRate", rate=throttle)
            time.sleep(0.5)
            out["book, swiping"] = measure(browser, seconds, swipe)
            browser.page("Emulation.setCPUThrottlingRate", rate=1)
            time.sleep(0.5)
            browser.key("Escape", "Escape", 27)
            phone.wait_dump(lambda d: not find(d, lambda n, p: n["tag"] == TAG_BOOK), "the book to close", 10)
            time.sleep(0.5)

        deadline = time.time() + 10
        while time.time() < deadline and not phone.has(TAG_AD_WINDOW):
            browser.key("Escape", "Escape", 27)
            time.sleep(1.0)
        if phone.has(TAG_AD_WINDOW):
            time.sleep(1.0)  # once it has popped up
            browser.page("Emulation.setCPUThrottlingRate", rate=throttle)
            time.sleep(0.5)
            out["ad window"] = measure(browser, seconds)
    finally:
        browser.close()
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default="build-web/site")
    parser.add_argument("--baseline", help="an older build of the page, measured alongside")
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=4)
    parser.add_argument("--scales", type=float, nargs="*", default=[3, 2])
    parser.add_argument("--throttles", type=float, nargs="*", default=[1, 4])
    parser.add_argument("--caps", type=float, nargs="*", default=[],
                        help="this build again with these most pixels a design point (inf: the device's)")
    args = parser.parse_args()
    promoserver = os.path.join(args.build, "tools", "promoserver", "promoserver")
    print("machine load (1, 5, 15 min): %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    builds = [("this", args.site, None)] + ([("baseline", args.baseline, None)] if args.baseline else [])
    builds += [("cap %g" % cap, args.site, cap) for cap in args.caps]
    servers = {site: Server(promoserver, site) for site in {b[1] for b in builds}}
    try:
        print("%-15s %5s %8s  %-9s %7s %6s %11s %8s %8s" % ("screen", "px/pt", "CPU", "build", "fps", "busy",
                                                             "canvas", "boxes", "painted"))
        for scale in args.scales:
            for throttle in args.throttles:
                results = {name: screens(servers[site].url, scale, throttle, args.seconds, cap)
                           for name, site, cap in builds}
                for screen in ("meadow", "book, swiping", "ad window"):
                    for name, _, _ in builds:
                        r = results[name].get(screen)
                        if not r:
                            print("%-15s %5g %7gx  %-9s (not reached)" % (screen, scale, throttle, name))
                            continue
                        ratio = ""
                        if name == "this" and args.baseline and results["baseline"].get(screen):
                            ratio = "  this / baseline = %.2f" % (r["fps"] / max(results["baseline"][screen]["fps"], 0.01))
                        painted = "%7.2fx" % r["painted"] if r.get("painted") else "%8s" % "-"
                        print("%-15s %5g %7gx  %-9s %7.1f %5.0f%% %5dx%-5d %7.2fx %s%s"
                              % (screen, scale, throttle, name, r["fps"], 100 * r["busy"], r["canvas"][0],
                                 r["canvas"][1], r["coverage"], painted, ratio), flush=True)
    finally:
        for s in servers.values():
            s.close()


if __name__ == "__main__":
    main()
