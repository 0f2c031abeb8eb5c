#!/usr/bin/env python3
"""The game's web page in headless Chromium, driven in real time over the DevTools protocol.

  test_page.py --site build-web/site --usagi build/usagi --promoserver build/.../promoserver
               --compare build/golden_compare [--work DIR]

One browser plays the way a player does: the splash, the opening's SKIP by a click, the first
tutorial message and its OK, a cabbage eaten by a click; then the page is reloaded and the progress
must be there again. A second browser opens the page with a fixed clock (frames of 1/60 s) and
stops it at a given frame; its meadow must match, under the golden images' comparison, what the
desktop program draws in software for the same save, seed, clock and frame.

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page to test.
"""
import argparse
import http.server
import json
import os
import plistlib
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

TAG_FOOD = 5
TAG_MESSAGE_WINDOW = 1025
TAG_AD_WINDOW = 1024
DESIGN_W, DESIGN_H = 768, 1024
# How far the browser's picture may stray from the desktop's software one (README, "Play in a
# browser"): the golden images' channel slack, edges that may move by one pixel (WebGL and the
# software renderer round sprites at fractional positions and scales differently), and fewer stray
# pixels than one wrong 20 x 20 element has.
BROWSER_SLACK = 8
BROWSER_REACH = 1
BROWSER_STRAY = 300
# The game's debug lines, which reach the console only with ?debug-log.
DEBUG_LINES = ("see the plist file at", "end ==========", "===maxexp", "onenter", "orign x", "[main] native start",
               "[services] trackerSendView")

failures = []

# The most canvas pixels a design point that the page draws at (web/src/backing.js).
MAX_PIXELS_PER_POINT = 1.5


def backing(width, height, scale):
    """The canvas's size in pixels on a screen of width x height points at `scale` pixels a point:
    the screen's density up to MAX_PIXELS_PER_POINT a design point (the height shows 1024 of them)."""
    ratio = min(scale, (MAX_PIXELS_PER_POINT * DESIGN_H + 0.5) / height)
    return [int(width * ratio), int(height * ratio)]


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, promoserver, site, bind=None):
        self.promoserver, self.site = promoserver, site
        self.port = free_port()
        self.process = subprocess.Popen([promoserver, "--port", str(self.port), "--web", site] +
                                        (["--bind", bind] if bind else []),
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        if "serving" not in line:
            raise RuntimeError("the promotion server did not start: " + line)
        # Its later lines are read away, so that a talkative server never blocks on a full pipe.
        threading.Thread(target=lambda: [None for _ in self.process.stdout], daemon=True).start()
        self.url = f"http://{'[%s]' % bind if bind and ':' in bind else bind or '127.0.0.1'}:{self.port}/"

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class LoopbackServer:
    """An HTTP server of the test's own on 127.0.0.1, answering each request in a thread of its own;
    `base` is its address."""

    def __init__(self, handler):
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.server.daemon_threads = True
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class OversizedInfo(LoopbackServer):
    """A server of info documents too large for the game (over its 256 KiB), one with its length
    declared and one streamed without, both allowing the page's origin to read them; and one that
    never answers."""

    def __init__(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_OPTIONS(self):
                # The game's JSON header makes the browser ask first.
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

            def do_GET(self):
                if self.path.startswith("/silent/"):
                    time.sleep(15)  # past the client's 10 s for the answer to begin
                    return
                if self.path.startswith("/slow/"):
                    # The answer begins at once and its body trickles in for 12 s: past the 10 s
                    # that the answer has to begin, within the 30 s of a whole transfer.
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Access-Control-Allow-Origin", "*")
                    self.send_header("Connection", "close")
                    self.end_headers()
                    self.wfile.write(b'{"review_version": 3, ')
                    self.wfile.flush()
                    for _ in range(12):
                        time.sleep(1)
                        self.wfile.write(b" ")
                        self.wfile.flush()
                    self.wfile.write(b'"yarbad": []}')
                    return
                body = b"{" + b" " * (300 * 1024) + b"}"
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Access-Control-Allow-Origin", "*")
                if self.path.startswith("/declared/"):
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                else:
                    self.send_header("Connection", "close")
                    self.end_headers()
                    for i in range(0, len(body), 16384):
                        self.wfile.write(body[i:i + 16384])

            def log_message(self, *args):
                pass

        super().__init__(Handler)


# --- the scene tree of the dump, in design points -------------------------------------------------

# Scenes, layers and menus are placed by their corner whatever their anchor point.
PLACED_BY_CORNER = ("Scene", "Layer", "LayerColor", "Menu")


def walk(node, origin=(0.0, 0.0), scale=(1.0, 1.0), visible=True, path=()):
    """Every node with its box on the canvas (left, bottom, width, height), for unrotated trees."""
    sx, sy = scale[0] * node["scale"][0], scale[1] * node["scale"][1]
    w, h = node["size"]
    ax, ay = node["anchor"]
    if node["type"] in PLACED_BY_CORNER:
        # Placed by the corner, but scaled about the anchor all the same (a window shrunk to fit).
        left = origin[0] + scale[0] * (node["x"] + ax * w) - sx * ax * w
        bottom = origin[1] + scale[1] * (node["y"] + ay * h) - sy * ay * h
    else:
        left = origin[0] + scale[0] * node["x"] - sx * ax * w
        bottom = origin[1] + scale[1] * node["y"] - sy * ay * h
    shown = visible and node["visible"]
    yield node, (left, bottom, w * sx, h * sy), shown, path
    for child in node["children"]:
        yield from walk(child, (left, bottom), (sx, sy), shown, path + (node,))


def find(dump, test):
    return [(n, box, path) for n, box, shown, path in walk(dump["tree"]) if shown and test(n, path)]


def centre(box):
    return box[0] + box[2] / 2, box[1] + box[3] / 2


class Page:
    """One browser page of the game, with design points turned into page coordinates."""

    def __init__(self, browser):
        self.b = browser

    def dump(self):
        return json.loads(self.b.evaluate("JSON.stringify(Module.usagiDump())"))

    def wait_dump(self, test, what, timeout=30):
        deadline = time.time() + timeout
        while True:
            try:
                d = self.dump()
                if test(d):
                    return d
            except RuntimeError:
                pass  # the module is not there yet
            if time.time() > deadline:
                raise TimeoutError("waited %d s for %s" % (timeout, what))
            time.sleep(0.1)

    def tap(self, x, y):
        """A real click at a design point (origin bottom left) of the game's 3:4 picture."""
        rect = self.b.evaluate("(function(){var r=document.getElementById('canvas').getBoundingClientRect();"
                               "return [r.left, r.top, r.width, r.height];})()")
        scale = min(rect[2] / DESIGN_W, rect[3] / DESIGN_H)
        left = rect[0] + (rect[2] - DESIGN_W * scale) / 2
        top = rect[1] + (rect[3] - DESIGN_H * scale) / 2
        self.b.click(left + x * scale, top + (DESIGN_H - y) * scale)

    def seed_through_page(self, address, files, timeout=60):
        """Puts saved files ({name: bytes or a list of byte values}) into this browser's storage
        through the page itself: `address` (a page address with its query, stopping at the first
        frame) is opened, each file is committed as the engine commits one (a temporary one renamed
        over it) and the page is waited for until it has written them out."""
        self.b.navigate(address)
        self.b.wait_for("Module.usagiStorage && Module.usagiStorage.loaded && Module.usagiFrames() >= 1", timeout)
        self.b.evaluate("(function(files){for(var n in files){var t='/usagi-data/.'+n+'.seed';"
                        "FS.writeFile(t,new Uint8Array(files[n]));FS.rename(t,'/usagi-data/'+n);}"
                        "Module.usagiStorage.flush(function(){Module.usagiStorage.seeded=true;});})(%s)"
                        % json.dumps({name: list(data) for name, data in files.items()}))
        self.b.wait_for("Module.usagiStorage.seeded", 10)

    def storage_settled(self):
        return self.b.evaluate("(function(){var s=Module.usagiStorage;"
                               "return s.loaded && !s.running && !s.pending ? s.writes : 0;})()")


def play(args, server):
    # A high-density screen of a laptop's shape: the game sits between bars, drawn at 2 pixels a point.
    browser = cdp.Chromium(1000, 800, scale=2)
    try:
        page = Page(browser)
        opened = time.time()
        browser.navigate(server.url)
        splash = page.wait_dump(lambda d: d["scene"]["layer"] in ("Splash", "Opening"), "the first scene", 60)
        # As a page opened in a new tab: its own entry is the first, with nowhere to go back to.
        browser.page("Page.resetNavigationHistory")
        check(splash["scene"]["layer"] == "Splash", "the page starts with the splash")
        first_frame = browser.wait_for("Module.usagiFirstFrameMs", 30)
        canvas = browser.evaluate("[canvas.width, canvas.height, canvas.clientWidth, canvas.clientHeight]")
        # 800 points high at 2 pixels a point: 1600 pixels, more than the 1.5 a design point (1536)
        # that the game's pictures and text need.
        check(canvas == [1920, 1536, 1000, 800] == backing(1000, 800, 2) + [1000, 800],
              "the canvas covers the page at 1.5 pixels a design point (%s)" % canvas)
        print("      first frame drawn %.0f ms after the page was opened (%.1f s with the test's polling)"
              % (first_frame, time.time() - opened))

        opening = page.wait_dump(lambda d: d["scene"]["layer"] == "Opening" and not d["scene"]["transition"],
                                 "the opening", 30)
        skip = find(opening, lambda n, p: n["class"] == "MenuItemLabel" and n["text"] == "SKIP")
        if not check(len(skip) == 1, "the opening shows SKIP"):
            return
        page.tap(*centre(skip[0][1]))

        def message(d):
            return [m for m in find(d, lambda n, p: n["tag"] == TAG_MESSAGE_WINDOW)]

        # Once it has popped up: a button that is still growing is not where it will be.
        meadow = page.wait_dump(lambda d: d["scene"]["layer"] == "Game" and message(d) and
                                message(d)[0][0]["actions"] == 0 and message(d)[0][0]["scale"] == [1, 1],
                                "tutorial message 1", 30)
        texts = [n["text"] for n, box, path in find(meadow, lambda n, p: n["type"] == "Label" and
                                                    any(q["tag"] == TAG_MESSAGE_WINDOW for q in p))]
        check(any("キャベツをタッチ" in (t or "") for t in texts), "tutorial message 1 asks for a cabbage")
        # The page has no segmenter: its labels break the game's texts where the build's table says,
        # between phrases, as the desktop does (not 手伝/い).
        lines = [l for n, box, path in find(meadow, lambda n, p: n["type"] == "Label" and
                                            any(q["tag"] == TAG_MESSAGE_WINDOW for q in p)) for l in n.get("lines", [])]
        check("手伝いをお願いします！" in lines,
              "tutorial message 1 wraps between phrases, as the desktop does (%s)" % lines)
        window = message(meadow)[0][0]
        ok = [(n, box) for n, box, shown, path in walk(meadow["tree"])
              if shown and n["type"] == "MenuItem" and any(q is window for q in path)]
        if not check(len(ok) == 1, "the message has one button"):
            return
        page.tap(*centre(ok[0][1]))
        meadow = page.wait_dump(lambda d: not message(d), "the message to close", 10)
        check(meadow["data"]["tutorialstate"] >= 1, "OK moves the tutorial on")

        # Cabbages hop about now and then: one that hopped between the look and the click is missed,
        # so the click is tried again on a fresh look, a few times.
        eaten = None
        for attempt in range(5):
            meadow = page.dump()
            before = meadow["data"]
            cabbages = find(meadow, lambda n, p: n["tag"] == TAG_FOOD)
            if not cabbages:
                break
            page.tap(*centre(cabbages[0][1]))
            try:
                eaten = page.wait_dump(lambda d: d["data"]["exp"] > before["exp"], "the cabbage to be eaten", 3)
                break
            except TimeoutError:
                print("      missed a cabbage (attempt %d)" % (attempt + 1))
        if not check(eaten is not None, "a click eats a cabbage"):
            return
        check(eaten["data"]["currentnum"] == before["currentnum"] - 1, "the clicked cabbage is gone")

        # Space is a shake of the phone: a carrot falls onto the meadow, and is saved.
        browser.key(" ", "Space", 32)
        shaken = page.wait_dump(lambda d: d["data"]["food2currentnum"] > eaten["data"]["food2currentnum"],
                                "a carrot after Space", 5)
        check(shaken["data"]["food2currentnum"] == eaten["data"]["food2currentnum"] + 1, "Space shakes down a carrot")
        saved = shaken["data"]

        # Escape is the phone's back key: on the meadow it asks whether to leave, in the ad window. A
        # tutorial message that is up (the next one pops up on its own) keeps the key from opening a
        # window beneath it: its OK comes first, then the key is pressed again.
        deadline = time.time() + 15
        asked_to_leave = None
        pressed = 0.0
        while time.time() < deadline:
            d = page.dump()
            if find(d, lambda n, p: n["tag"] == TAG_AD_WINDOW):
                asked_to_leave = d
                break
            shown = message(d)
            if shown:
                if shown[0][0]["actions"] == 0 and shown[0][0]["scale"] == [1, 1]:
                    ok = [(n, box) for n, box, vis, path in walk(d["tree"])
                          if vis and n["type"] == "MenuItem" and any(q is shown[0][0] for q in path)]
                    if ok:
                        page.tap(*centre(ok[0][1]))
            elif time.time() - pressed > 1.0:
                browser.key("Escape", "Escape", 27)
                pressed = time.time()
            time.sleep(0.2)
        if not check(asked_to_leave is not None, "Escape on the meadow opens the leave window"):
            print("      the meadow's windows: %s; its log: %s" % (
                [n["tag"] for n in d["tree"]["children"][0]["children"] if n["tag"] > 1000], d["log"][-8:]))
            return
        saved = asked_to_leave["data"]
        # And Escape there leaves: the page stops and says so (a page cannot close its tab).
        browser.key("Escape", "Escape", 27)
        left = browser.wait_for("(function(){var p=document.querySelector('[data-panel=ended]');"
                                "return p && p.textContent;})()", 5, "the page to say the game ended")
        frames = browser.evaluate("Module.usagiFrames()")
        time.sleep(0.3)
        check(left.startswith("ゲームを終了しました") and browser.evaluate("Module.usagiFrames()") == frames,
              "Escape in the leave window ends the game and the page says so")
        # A player's console holds what the page and the game would tell them or a maintainer (where
        # the progress lives, the renderer, a refused notification), not a line for every save and key.
        console = browser.console()
        chatter = [line for line in console if any(word in line for word in DEBUG_LINES)]
        check(not chatter and len(console) <= 12,
              "the console holds %d lines for the session and no debug line (%s)" % (len(console), chatter[:3]))

        # A back gesture on the ended screen finds nowhere to go, and the screen stays; the player plays
        # again, and the next back gesture, before any touch, is the game's back key.
        browser.evaluate("history.back()")
        time.sleep(0.5)
        button = browser.evaluate("(function(){var r=document.querySelector('[data-panel=ended] button')"
                                  ".getBoundingClientRect();return [r.left + r.width / 2, r.top + r.height / 2];})()")
        browser.click(*button)
        browser.wait_for("!Module.usagiPage.game.ended", 10, "the game again")
        time.sleep(1)
        presses = browser.evaluate("Module.usagiPage.back.presses")
        browser.evaluate("history.back()")
        time.sleep(0.5)
        check(browser.evaluate("Module.usagiPage.back.presses") == presses + 1 and
              browser.evaluate("!Module.usagiPage.game.ended && location.href") == server.url,
              "after もう一度遊ぶ the back gesture is the game's back key, before any touch")

        # Whatever was saved is in IndexedDB once the write-through has settled.
        browser.wait_for("(function(){var s=Module.usagiStorage;return s.writes>0&&!s.running&&!s.pending;})()",
                         10, "the save to reach IndexedDB")
        browser.reload()
        again = page.wait_dump(lambda d: d["frame"] > 5 and d["scene"]["layer"] is not None, "the reloaded page", 60)
        for key in ("exp", "tutorialstate", "food2currentnum"):
            check(again["data"][key] == saved[key],
                  "after a reload %s is %s (saved: %s)" % (key, again["data"][key], saved[key]))
        check(again["data"]["numstart"] >= saved["numstart"], "after a reload the starts are counted on")
        answered = page.wait_dump(lambda d: d.get("info", {}).get("request") not in (None, "pending"),
                                  "the info document", 15)
        check(answered["info"]["request"] == "answered",
              "the info document comes from the page's own server through fetch (%s)" % answered["info"]["request"])
        # The game asks whether the promoted app is installed: a page cannot tell, and says no.
        asked = [c["args"] for c in answered["calls"] if c["op"] == "isInstalled"]
        check(len(asked) > 0 and answered["info"]["chosen"] >= 0,
              "the page's device calls reach the dump and no promoted app counts as installed (%s)" % asked)
        files = browser.evaluate("(function(){var o={};FS.readdir('/usagi-data').forEach(function(n){"
                                "if(n[0]!=='.'&&FS.isFile(FS.stat('/usagi-data/'+n).mode))"
                                "o[n]=Array.from(FS.readFile('/usagi-data/'+n));});return o;})()")

        # The browser's fetch keeps the desktop's size limit, whether the server declares the length or not.
        big = OversizedInfo()
        try:
            for kind in ("declared", "streamed"):
                browser.navigate(server.url + "?info=%s/%s/info.php" % (big.base, kind))
                refused = page.wait_dump(lambda d: d.get("info", {}).get("request") not in (None, "pending"),
                                         "the oversized info document", 20)
                why = [line for line in refused["log"] if "info" in line and "larger than" in line]
                check(refused["info"]["request"] == "failed" and len(why) == 1,
                      "an info document over the limit (%s) is refused: %s" % (kind, why))
            # A server that never answers costs the connection time-out, and the game goes on.
            opened = time.time()
            browser.navigate(server.url + "?info=%s/silent/info.php" % big.base)
            gave_up = page.wait_dump(lambda d: d.get("info", {}).get("request") not in (None, "pending"),
                                     "the silent server's time-out", 25)
            waited = time.time() - opened
            why = [line for line in gave_up["log"] if "info" in line and "timed out" in line]
            check(gave_up["info"]["request"] == "failed" and len(why) == 1 and 9 < waited < 20,
                  "a server that never answers is given up after the 10 s time-out (%.1f s): %s" % (waited, why))
            # One that answers at once but sends its body slowly is waited for, as on the desktop.
            opened = time.time()
            browser.navigate(server.url + "?info=%s/slow/info.php" % big.base)
            slow = page.wait_dump(lambda d: d.get("info", {}).get("request") not in (None, "pending"),
                                  "the slow server's document", 30)
            waited = time.time() - opened
            check(slow["info"]["request"] == "answered" and slow["info"]["review_version"] == 3 and waited > 11,
                  "a body that trickles in past 10 s is still taken (%s after %.1f s): %s"
                  % (slow["info"]["request"], waited, [line for line in slow["log"] if "info" in line]))
        finally:
            big.close()
        return files
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-30:]))
        browser.close()


# What fails after the game has started, and how the page hears of it.
FAILURES = [("crash", "Module.onAbort('planted')"), ("start", "Module.usagiFailed()"),
            ("load", "usagiLoadFailed('planted.js')")]


def failures_silence(server):
    """Whatever failure message comes up, the game is silent, and a touch on it wakes no sound."""
    browser = cdp.Chromium(600, 800)
    page = Page(browser)
    try:
        for kind, call in FAILURES:
            browser.navigate(server.url + "?kind=" + kind)
            browser.wait_for("location.search === '?kind=%s' && Module.usagiPage && Module.usagiPage.game.started" % kind,
                             40, "the game to start")
            browser.click(300, 400)
            browser.wait_for("Module.usagiPage.audioContext() && Module.usagiPage.audioContext().state === 'running'", 10,
                             "the sound to run")
            browser.evaluate(call)
            browser.wait_for("!!document.querySelector('[data-panel=failed]')", 5, "the %s message" % kind)
            text = browser.evaluate("(function(){var r=document.querySelector('[data-panel=failed] p')"
                                    ".getBoundingClientRect();return [r.left + r.width / 2, r.top + r.height / 2];})()")
            browser.click(*text)
            time.sleep(0.5)
            state = browser.evaluate("Module.usagiPage.audioContext().state")
            check(state == "suspended", "the %s message silences the game, and a touch on it does not wake it (%s)"
                  % (kind, state))
    finally:
        browser.close()

TAG_SHARE_WINDOW = 1017

# What the browser offers for sharing, by the row in the address (?share=): its share sheet with
# files, one without files, or none (a new tab then). Every offer is kept for the test.
PLANT_SHARE = """(function () {
  var row = new URLSearchParams(location.search).get('share');
  window.usagiTestShared = [];
  window.usagiTestOpened = [];
  window.open = function (url) { window.usagiTestOpened.push(url); return null; };
  if (row === 'none') {
    delete Navigator.prototype.share;
    delete Navigator.prototype.canShare;
    return;
  }
  Navigator.prototype.canShare = function (data) { return !(data && data.files) || row === 'files'; };
  Navigator.prototype.share = function (data) {
    var files = (data.files || []).map(function (f) {
      return f.arrayBuffer().then(function (b) { return {name: f.name, type: f.type, bytes: Array.from(new Uint8Array(b))}; });
    });
    return Promise.all(files).then(function (f) { window.usagiTestShared.push({text: data.text, files: f}); });
  };
})();"""

SHARES = [("files", "the share sheet with the text and the picture"), ("text", "the share sheet with the text"),
          ("none", "a new tab with the share page")]


def share_sheet(server):
    """The share prompt's yes: the browser's share sheet with the message and the form's picture where
    it takes files, the text alone where it does not, and the share page where it has no sheet."""
    browser = cdp.Chromium(600, 800)
    page = Page(browser)
    now = int(time.time())
    save = {"numstart": 4, "tutorialstate": 9, "reviewflg": True, "exp": 450, "round": 1, "currentnum": 0,
            "food2currentnum": 0, "patnum": 1, "lastpattime": now, "lastspawntime": now, "tweetlevel": 2}
    try:
        browser.before_load(PLANT_SHARE)
        for row, what in SHARES:
            page.seed_through_page(server.url + "?frames=1", {"data.plist": plistlib.dumps(save, fmt=plistlib.FMT_XML)})
            browser.navigate(server.url + "?share=" + row)
            meadow = page.wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"],
                                    "the meadow", 40)
            window = None
            for _ in range(10):
                rabbit = find(page.dump(), lambda n, p: n["class"] == "Rabbit")
                if rabbit:
                    page.tap(*centre(rabbit[0][1]))
                try:
                    window = page.wait_dump(lambda d: find(d, lambda n, p: n["tag"] == TAG_SHARE_WINDOW and n["actions"] == 0),
                                            "the share prompt", 2)
                    break
                except TimeoutError:
                    pass
            if not check(window is not None, "%s: the last pat brings the share prompt" % row):
                continue
            shown = find(window, lambda n, p: n["tag"] == TAG_SHARE_WINDOW)[0][0]
            buttons = sorted(((box, n) for n, box, vis, path in walk(window["tree"])
                              if vis and n["type"] == "MenuItem" and any(q is shown for q in path)), key=lambda b: b[0][0])
            page.tap(*centre(buttons[0][0]))  # yes, the left one
            d = page.wait_dump(lambda d: any(c["op"] == "openTweetDialog" for c in d["calls"]), "the share", 5)
            message, path = [c["args"] for c in d["calls"] if c["op"] == "openTweetDialog"][-1]
            time.sleep(0.5)
            shared = browser.evaluate("window.usagiTestShared")
            opened = browser.evaluate("window.usagiTestOpened")
            picture = browser.evaluate("Array.from(FS.readFile(%s))" % json.dumps(path))
            level = d["data"]["level"]
            if row == "none":
                good = not shared and len(opened) == 1 and urllib.parse.quote(message, safe="") in opened[0].replace("%7E", "~")
            else:
                files = shared[0]["files"] if len(shared) == 1 else None
                good = (len(shared) == 1 and shared[0]["text"] == message and not opened and
                        (files == [] if row == "text" else
                         len(files) == 1 and files[0]["bytes"] == picture and files[0]["type"] == "image/jpeg" and
                         files[0]["name"] == "share_%d.jpg" % level))
            check(good and path.endswith("share/share_%d.jpg" % level) and len(picture) > 1000,
                  "%s: the share prompt's yes offers %s (%s; %s)" % (row, what, [
                      (x["text"][:12], [(f["name"], f["type"], len(f["bytes"])) for f in x["files"]]) for x in shared],
                      [u[:40] for u in opened]))
    finally:
        browser.close()


# The page's own panels, with the longest of each kind's texts, where the page puts each.
PANELS = [
    ("storage", {"place": "top", "text": "進み具合を\n保存できませんでした。\nブラウザの保存領域が\n足りないようです。\n"
                                        "保存できるまで、\nこのあとの進み具合は\n残りません。", "buttons": ["OK"]}),
    ("failed", {"place": "centre", "modal": True, "text": "ゲームのファイルを\n読み込めませんでした。\n通信の具合を確かめて、\n"
                                                         "もう一度お試しください。", "buttons": ["もう一度読み込む"]}),
    ("owner", {"place": "centre", "modal": True, "text": "このゲームは\nほかのタブかウィンドウで\n開かれています。",
               "buttons": ["ここで遊ぶ"]}),
    ("late", {"place": "bottom", "text": "通信がとぎれています。\nつながりしだい続きを読み込みます。", "buttons": ["読み込み直す"]}),
    ("turn", {"place": "side", "text": "スマホを縦にすると\n大きな画面で遊べます"}),
    ("recording-saved", {"place": "top", "note": True, "text": "遊んだ記録を\u200b保存しました。",
                         "detail": ["usagi-recording-", "2027-01-05-093012.tar"]}),
]
# Screens, with the safe area's insets of a phone with a notch and rounded corners where given.
PANEL_SCREENS = [(360, 740, None), (390, 844, None), (412, 915, None), (411, 960, None), (768, 1024, None),
                 (1024, 768, None), (740, 360, None), (915, 412, None),
                 (390, 844, {"top": 47, "bottom": 34, "left": 0, "right": 0}),
                 (844, 390, {"top": 0, "bottom": 21, "left": 47, "right": 47})]
PANEL_MARGIN = 8
# The narrowest room in the bar beside the 3:4 picture (within its margins) that takes a message placed
# at the top or bottom.
PANEL_BAR = 200

SHOW_PANEL_JS = """(function (name, o) {
  var p = usagiPanel.show(name, {text: o.text, place: o.place, modal: !!o.modal, note: o.note, detail: o.detail,
                                 buttons: (o.buttons || []).map(function (l) { return {label: l}; })});
  function box(e) { var r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }
  // Where in each paragraph's text a new line starts.
  function lineStarts(e) {
    var walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT), range = document.createRange();
    var starts = [], at = 0, top = null, node;
    while ((node = walker.nextNode())) {
      for (var i = 0; i < node.length; i++) {
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        var r = range.getClientRects()[0];
        if (!r) continue;
        if (top !== null && r.top > top + 1) starts.push(at + i);
        if (top === null || r.top > top + 1) top = r.top;
      }
      at += node.length;
    }
    return starts;
  }
  var lines = Array.from(p.querySelectorAll('p')).map(lineStarts);
  var out = {panel: box(p), parts: [], font: parseFloat(getComputedStyle(p.querySelector('p')).fontSize),
             screen: [innerWidth, innerHeight], scrolls: p.scrollHeight > p.clientHeight + 1,
             cut: Array.from(p.querySelectorAll('p')).some(function (e) { return e.scrollWidth > e.clientWidth + 1; }),
             lines: lines};
  p.querySelectorAll('p, button').forEach(function (e) { out.parts.push(box(e)); });
  usagiPanel.hide(name);
  return out;
})(%s, %s)"""

# The strongest line along each join of the frame's slices, against the lines beside it, in the
# flat middle of the panel: a seam is a line of its own.
SEAMS_JS = """(async function (png, r, dpr, border) {
  var bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
  var c = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
  c.drawImage(bitmap, 0, 0);
  var w = bitmap.width, px = c.getImageData(0, 0, w, bitmap.height).data;
  function mean(horizontal, pos, from, to) {
    var s = [0, 0, 0];
    for (var t = from; t < to; t++) {
      var i = 4 * (horizontal ? pos * w + t : t * w + pos);
      s[0] += px[i]; s[1] += px[i + 1]; s[2] += px[i + 2];
    }
    return s.map(function (v) { return v / (to - from); });
  }
  var L = r[0] * dpr, T = r[1] * dpr, R = r[2] * dpr, B = r[3] * dpr, b = border * dpr, m = 6 * dpr;
  var joins = [[true, T + b, L + b + m, R - b - m], [true, B - b, L + b + m, R - b - m],
               [false, L + b, T + b + m, B - b - m], [false, R - b, T + b + m, B - b - m]];
  return joins.map(function (j) {
    var lines = [];
    for (var d = -3; d <= 3; d++) lines.push(mean(j[0], Math.round(j[1]) + d, Math.round(j[2]), Math.round(j[3])));
    var worst = 0;
    for (var k = 0; k < 3; k++) {
      var sorted = lines.map(function (l) { return l[k]; }).sort(function (a, b) { return a - b; });
      lines.forEach(function (l) { worst = Math.max(worst, Math.abs(l[k] - sorted[3])); });
    }
    return Math.round(worst * 10) / 10;
  });
})(%s, %s, %s, %s)"""


def inside(box, outer, margin=0.0):
    return (box[0] >= outer[0] + margin - 0.01 and box[1] >= outer[1] + margin - 0.01 and
            box[2] <= outer[2] - margin + 0.01 and box[3] <= outer[3] - margin + 0.01)


def panels_fit(server):
    """The page's own panels inside every screen with a margin, their texts and buttons inside them, the
    text readable; and on a screen of 3 pixels a point no seam where the frame's slices meet."""
    browser = cdp.Chromium(390, 844)
    try:
        browser.open_target(390, 844, scale=3, mobile=True)
        browser.mobile = True
        browser.navigate(server.url + "?frames=30")
        browser.wait_for("window.usagiPanel && Module.usagiFrames && Module.usagiFrames() > 0", 40, "the page")
        browser.evaluate("document.fonts.ready.then(function () { return true; })")
        for w, h, insets in PANEL_SCREENS:
            browser.resize(w, h, 3 if (w, h) == (390, 844) else 1)
            browser.page("Emulation.setSafeAreaInsetsOverride", insets=insets or {})
            browser.wait_for("innerWidth === %d && innerHeight === %d" % (w, h), 5)
            safe = insets or {"top": 0, "bottom": 0, "left": 0, "right": 0}
            for name, options in PANELS:
                if options["place"] == "side" and w * 4 <= h * 3 + 1:
                    continue  # only beside a 3:4 picture on a wider screen
                got = browser.evaluate(SHOW_PANEL_JS % (json.dumps(name), json.dumps(options)))
                # The screen less its safe area's insets, and a margin within both.
                area = [max(PANEL_MARGIN, safe["left"]), max(PANEL_MARGIN, safe["top"]),
                        got["screen"][0] - max(PANEL_MARGIN, safe["right"]), got["screen"][1] - max(PANEL_MARGIN, safe["bottom"])]
                bar = (got["screen"][0] - 0.75 * got["screen"][1]) / 2
                if options["place"] == "side":
                    # In the bar beside the game's 3:4 picture.
                    area[2] = bar - PANEL_MARGIN
                elif options["place"] in ("top", "bottom") and bar - max(12, safe["right"]) - 12 >= PANEL_BAR:
                    # A message clear of the picture (and of the hint left of it), in the bar right of
                    # it where that leaves its longest line room.
                    area[0] = got["screen"][0] - bar + PANEL_MARGIN
                parts_in = all(inside(part, got["panel"]) for part in got["parts"]) and not got["scrolls"] and \
                    not got["cut"]
                # A passing note breaks its word only between its phrases, and its file's name only
                # between the name's pieces.
                whole = not options.get("note") or (
                    set(got["lines"][0]) <= {options["text"].index("\u200b"), options["text"].index("\u200b") + 1}
                    and set(got["lines"][1]) <= {len(options["detail"][0])})
                check(inside(got["panel"], area) and parts_in and whole and got["font"] >= 14,
                      "at %d x %d%s the %s panel (%s) lies inside the screen and its safe area with a margin, its text and "
                      "buttons in it, %g px text (%s, lines start at %s)" % (w, h, " with insets" if insets else "", name,
                                                                  options["place"], got["font"],
                                                                  [round(v) for v in got["panel"]], got["lines"]))
        # A notch that arrives after the turn (a browser tells the insets a frame late, or without any
        # resize): the turn hint and a message already shown move clear of it, each still in its bar.
        browser.page("Emulation.setSafeAreaInsetsOverride", insets={})
        browser.resize(844, 390, 1)
        browser.wait_for("innerWidth === 844 && innerHeight === 390", 5)
        for name, options in (PANELS[4], PANELS[0]):
            opts = dict(options, buttons=[{"label": b} for b in options.get("buttons", [])])
            browser.evaluate("usagiPanel.show(%s, %s) && true" % (json.dumps(name), json.dumps(opts)))
        browser.page("Emulation.setSafeAreaInsetsOverride", insets={"top": 0, "bottom": 21, "left": 47, "right": 47})
        time.sleep(0.3)
        boxes = browser.evaluate("['turn', 'storage'].map(function (n) { var r = document.querySelector("
                                 "'[data-panel=' + n + ']').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; })")
        bar = (844 - 0.75 * 390) / 2
        check(inside(boxes[0], [47, PANEL_MARGIN, bar - PANEL_MARGIN, 390 - 21]) and
              inside(boxes[1], [844 - bar + PANEL_MARGIN, PANEL_MARGIN, 844 - 47, 390 - 21]),
              "insets told after the turn move the turn hint %s and the storage message %s clear of them, beside "
              "the 3:4 picture" % ([round(v) for v in boxes[0]], [round(v) for v in boxes[1]]))
        # A narrower phone: the notch leaves the right bar too narrow for the message, which lies over
        # the picture at the top; the hint gives way to it meanwhile and comes back when it goes.
        browser.resize(740, 360, 1)
        browser.wait_for("innerWidth === 740 && innerHeight === 360", 5)
        time.sleep(0.3)
        hint_shown = ("(function(){var h=document.querySelector('[data-panel=turn]');"
                      "return getComputedStyle(h).visibility === 'visible';})()")
        over = browser.evaluate("(function(){var r=document.querySelector('[data-panel=storage]').getBoundingClientRect();"
                                "return r.left < (innerWidth - 0.75 * innerHeight) / 2;})()")
        given_way = browser.evaluate(hint_shown)
        browser.evaluate("usagiPanel.hide('storage')")
        back = browser.evaluate(hint_shown)
        check(over and not given_way and back,
              "where the message must lie over the left bar the turn hint gives way to it and comes back after it "
              "(over the bar %s, hint shown meanwhile %s, after %s)" % (over, given_way, back))
        for name in ("turn", "storage"):
            browser.evaluate("usagiPanel.hide(%s)" % json.dumps(name))
        browser.page("Emulation.setSafeAreaInsetsOverride", insets={})
        browser.resize(390, 844, 3)
        browser.wait_for("innerWidth === 390 && devicePixelRatio === 3", 5)
        for name, options in PANELS[:3]:
            opts = dict(options, buttons=[{"label": b} for b in options.get("buttons", [])])
            rect = browser.evaluate("(function(){var p=usagiPanel.show(%s,%s);var r=p.getBoundingClientRect();"
                                    "return [r.left,r.top,r.right,r.bottom];})()" % (json.dumps(name), json.dumps(opts)))
            time.sleep(0.3)
            png = browser.page("Page.captureScreenshot", format="png")["data"]
            seams = browser.evaluate(SEAMS_JS % (json.dumps(png), json.dumps(rect), 3, 30))
            browser.evaluate("usagiPanel.hide(%s)" % json.dumps(name))
            check(max(seams) <= 2, "at 3 pixels a point the %s panel's frame has no seam at its joins "
                                   "(strongest line against its neighbours: %s)" % (name, seams))
    finally:
        browser.close()


def paused_requests(browser, pattern):
    """The requests the browser holds back (Fetch.requestPaused) whose address matches `pattern`."""
    browser.evaluate("1")  # lets the events that came meanwhile in
    return [e["params"] for e in browser.events
            if e.get("method") == "Fetch.requestPaused" and re.search(pattern, e["params"]["request"]["url"])]


def wait_paused(browser, pattern, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = paused_requests(browser, pattern)
        if found:
            return found[0]
        time.sleep(0.05)
    raise TimeoutError("waited %d s for a request of %s" % (timeout, pattern))


def splash_first(args):
    """The splash picture comes ahead of the game: nothing of the program is asked for while the
    picture is on its way; the graphics were warmed in a worker before the game made its own; the
    game's start went in steps, an animation frame each; and the page's own splash lies where the
    game's first frame draws it (the picture, cut above its bottom frame line, and the fill under
    it in the same colour), so nothing moves when the game takes over."""
    server = Server(args.promoserver, args.site)
    browser = cdp.Chromium(390, 844, mobile=True)
    try:
        browser.page("Fetch.enable", patterns=[{"urlPattern": "*splash.*.png", "requestStage": "Request"},
                                               {"urlPattern": "*usagi.*.wasm", "requestStage": "Request"}])
        browser.navigate(server.url + "?frames=1&info=http://127.0.0.1:%d/usagi/info.php" % free_port())
        held = wait_paused(browser, r"splash\.[0-9a-f]+\.png")
        time.sleep(1)
        asked = [e["params"]["request"]["url"] for e in browser.events if e.get("method") == "Network.requestWillBeSent"]
        program = [u for u in asked if re.search(r"usagi\.[0-9a-f]+\.(wasm|js)$", u)]
        check(not program and not paused_requests(browser, r"\.wasm$"),
              "while the splash picture is on its way nothing of the program is asked for (%s)" % program)
        # Only the program held from now on (the loader takes the picture's bytes from the cache).
        browser.page("Fetch.enable", patterns=[{"urlPattern": "*usagi.*.wasm", "requestStage": "Request"}])
        browser.page("Fetch.continueRequest", requestId=held["requestId"])
        wasm = wait_paused(browser, r"usagi\.[0-9a-f]+\.wasm$")
        browser.wait_for("document.getElementById('splash').complete", 10)
        time.sleep(0.3)
        shown = browser.evaluate(
            "(function(){var p=document.getElementById('splash'),b=document.getElementById('splash-below');"
            "var r=p.getBoundingClientRect(),u=b.getBoundingClientRect(),c=getComputedStyle(b).backgroundColor;"
            "return {left:r.left,top:r.top,width:r.width,bottom:u.top,fill:c.match(/\\d+/g).slice(0,3).map(Number),"
            "fillWidth:u.width,scale:innerWidth};})()")
        browser.page("Fetch.continueRequest", requestId=wasm["requestId"])
        browser.page("Fetch.disable")
        browser.wait_for("Module.usagiFirstFrameMs && document.getElementById('splash').hidden", 60)
        steps = browser.evaluate("Module.usagiPage.start.steps")
        order = [s["step"] for s in steps]
        frames = [s["frame"] for s in steps]
        check(order == ["window", "sound", "game"] and frames == sorted(set(frames)),
              "the game starts in steps, each in an animation frame of its own (%s)" % steps)
        check(steps[0]["warmed"] is True, "the game opens its window once a worker has made a WebGL context")
        first = Page(browser).dump()
    finally:
        browser.close()
        server.close()
    # The game's picture and fill, from design points to the page's pixels.
    view = first["view"]["visible"]
    k = shown["scale"] / view[2]
    nodes = [n for n, box, seen, path in walk(first["tree"])]
    picture = [n for n in nodes if n.get("frame") == "splash.png"]
    fill = [n for n in nodes if n["type"] == "LayerColor"]
    if not check(len(picture) == 1 and len(fill) == 1, "the game's first frame is the splash with its fill"):
        return
    left, bottom, width, height = picture[0]["world"]
    drawn = {"left": (left - view[0]) * k, "top": (view[1] + view[3] - bottom - height) * k, "width": width * k,
             "bottom": (view[1] + view[3] - bottom) * k, "fillWidth": fill[0]["world"][2] * k}
    off = {key: round(shown[key] - drawn[key], 2) for key in drawn if abs(shown[key] - drawn[key]) > 1}
    check(not off and shown["fill"] == fill[0]["color"],
          "the page's splash lies where the game draws it, within a pixel, with the same fill (%s; page %s, "
          "game %s)" % (off or "all within", shown, {**drawn, "fill": fill[0]["color"]}))


def compare_meadow(args, server, files, work):
    """The same start in the browser and in the desktop program, frame for frame."""
    epoch, seed, frames = 1_800_000_000, 7, 150
    refused = "http://127.0.0.1:%d/usagi/info.php" % free_port()
    data = os.path.join(work, "desktop-data")
    os.makedirs(data, exist_ok=True)
    for name, content in files.items():
        with open(os.path.join(data, name), "wb") as f:
            f.write(bytes(content))
    desktop_png = os.path.join(work, "meadow_desktop.png")
    script = os.path.join(work, "meadow.script")
    with open(script, "w") as f:
        f.write("frames %d\nscreenshot %s\n" % (frames, desktop_png))
    subprocess.run([args.usagi, "--headless", "--data-dir", data, "--seed", str(seed), "--epoch", str(epoch),
                    "--info-url", refused, "--script", script], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120)

    browser = cdp.Chromium()
    try:
        page = Page(browser)
        # The same save in this browser's storage first: the page writes it through itself.
        page.seed_through_page(server.url + "?frames=1&info=" + refused, files)
        browser.navigate(server.url + "?sampling=nearest&debug-log&seed=%d&epoch=%d&frames=%d&info=%s"
                         % (seed, epoch, frames, refused))
        page.wait_dump(lambda d: d["frame"] >= frames, "the browser's frame %d" % frames, 60)
        check(any("onenter" in line for line in browser.console()) and
              any("see the plist file at" in line for line in page.dump()["log"]),
              "?debug-log brings the game's debug lines to the console and the dump")
        time.sleep(0.5)
        browser_png = os.path.join(work, "meadow_browser.png")
        browser.screenshot(browser_png)
        layer = page.dump()["scene"]["layer"]
    finally:
        browser.close()
    check(layer == "Game", "the fixed-clock page reaches the meadow (%s)" % layer)
    tolerance = [str(BROWSER_SLACK), str(BROWSER_REACH), str(BROWSER_STRAY)]
    result = subprocess.run([args.compare, desktop_png, browser_png] + tolerance, capture_output=True, text=True)
    print("      " + result.stdout.strip())
    check(result.returncode == 0, "the browser's meadow matches the desktop's software picture "
                                  "(pictures in %s)" % work)
    # The same tolerance must still see one small wrong element: a patch on the meadow's grass.
    planted = subprocess.run([args.compare, desktop_png, browser_png] + tolerance + ["--plant", "250", "820"],
                             capture_output=True, text=True)
    check(planted.returncode == 1, "the comparison fails with a 20 x 20 patch painted in (" +
          planted.stdout.strip() + ")")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--usagi", required=True)
    parser.add_argument("--promoserver", required=True)
    parser.add_argument("--compare", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    work = args.work or tempfile.mkdtemp(prefix="usagi-web-test-")
    os.makedirs(work, exist_ok=True)
    server = Server(args.promoserver, args.site)
    try:
        files = play(args, server)
        failures_silence(server)
        panels_fit(server)
        share_sheet(server)
        splash_first(args)
        if files:
            compare_meadow(args, server, files, work)
    finally:
        server.close()
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
