#!/usr/bin/env python3
"""The game's web page on a phone: headless Chromium as a 390 x 844 phone at 3 pixels a point, with
touch input and an Android browser's user agent, driven in real time over the DevTools protocol.

  test_phone.py --site build-web/site --promoserver build/.../promoserver [--work DIR]
                [--server static|promotion|both]

On the meadow of a saved game: sound starts from the first touch; the game covers the whole screen
held upright (and other shapes up to 3:4), keeps its 3:4 picture with bars on its side and says,
in a bar, to turn the phone upright; a long press selects nothing; the back gesture closes the book,
opens the leave window and, from there, leaves the page; a phone held still in any pose drops no
carrot and a shake does; a hidden tab is silent and in the background, and coming back after
minutes does not fast-forward the game. Then the end of the game: silent, a finished screen, and
a button that starts the game again from the save. Last, a download that fails ends in a message
with a way to try again. The page is served by a plain static server and by the promotion server.

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page to test.
"""
import argparse
import base64
import functools
import http.server
import json
import os
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from test_page import (LoopbackServer, Page, Server as PromoServer, backing, centre, check, failures,  # noqa: E402
                       find)

DESIGN_W, DESIGN_H = 768, 1024
TAG_BOOK = 1018
TAG_AD_WINDOW = 1024
# A player who has been through the tutorial and answered the review prompt: the meadow with no
# window of its own, and no carrot yet.
SAVE = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>numstart</key><integer>3</integer><key>tutorialstate</key><integer>9</integer>
<key>reviewflg</key><true/><key>food2currentnum</key><integer>0</integer><key>exp</key><integer>40</integer>
</dict></plist>
"""
# The clock the page reads can be moved on, as if the tab had been away that long.
SKEWED_CLOCK = """(function () {
  var now = performance.now.bind(performance);
  window.usagiTestSkewMs = 0;
  performance.now = function () { return now() + window.usagiTestSkewMs; };
})();"""

# The loudest sample of the last 2048 the game's sound device put out.
PEAK = ("(function(){var d=new Float32Array(2048);window.usagiTestOut.getFloatTimeDomainData(d);"
        "var m=0;for(var i=0;i<d.length;i++)m=Math.max(m,Math.abs(d[i]));return m;})()")

class StaticServer(LoopbackServer):
    """The site as any plain static server serves it: files, nothing else (no info document)."""

    def __init__(self, site):
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass

        super().__init__(functools.partial(Quiet, directory=site))
        self.url = self.base + "/"


# The share of a screenshot the game draws on: the box around every column and row with a pixel
# brighter than the bars' black, over the whole picture. The browser decodes the picture itself.
COVERED_SHARE = """(async function (png) {
  var blob = await (await fetch('data:image/png;base64,' + png)).blob();
  var bitmap = await createImageBitmap(blob);
  var w = bitmap.width, h = bitmap.height;
  var c = new OffscreenCanvas(w, h).getContext('2d');
  c.drawImage(bitmap, 0, 0);
  var px = c.getImageData(0, 0, w, h).data;
  var left = w, right = -1, top = h, bottom = -1;
  for (var y = 0; y < h; y++) {
    for (var x = 0; x < w; x++) {
      var i = 4 * (y * w + x);
      if (px[i] > 8 || px[i + 1] > 8 || px[i + 2] > 8) {
        if (x < left) left = x;
        if (x > right) right = x;
        if (y < top) top = y;
        if (y > bottom) bottom = y;
      }
    }
  }
  return right < 0 ? 0 : (right - left + 1) * (bottom - top + 1) / (w * h);
})(%s)"""


def screenshot_share(browser, path):
    """Saves a screenshot and says how much of it the game covers."""
    data = browser.page("Page.captureScreenshot", format="png")["data"]
    with open(path, "wb") as f:
        f.write(base64.b64decode(data))
    return browser.evaluate(COVERED_SHARE % json.dumps(data))


class Phone(Page):
    """One phone's browser on the game, with design points turned into touches on the screen."""

    def __init__(self, browser, url):
        super().__init__(browser)
        self.url = url

    def screen(self):
        return self.b.evaluate("[innerWidth, innerHeight]")

    def to_screen(self, x, y):
        """A design point (origin bottom left) on the screen: the canvas's height is always shown
        whole (cut at the sides on a tall screen, with bars on a wide one)."""
        w, h = self.screen()
        scale = h / DESIGN_H
        return (w - DESIGN_W * scale) / 2 + x * scale, (DESIGN_H - y) * scale

    def tap(self, x, y):
        self.b.touch(*self.to_screen(x, y))

    def back(self):
        """The phone's back gesture: the browser's own step back in the page's history."""
        history = self.b.page("Page.getNavigationHistory")
        entry = history["entries"][history["currentIndex"] - 1]
        self.b.page("Page.navigateToHistoryEntry", entryId=entry["id"])
        time.sleep(0.3)

    def history(self):
        h = self.b.page("Page.getNavigationHistory")
        return h["currentIndex"], [e["url"] for e in h["entries"]]

    def seed(self):
        """Puts the saved game into this browser's storage, through the page itself."""
        self.seed_through_page(self.url + "?frames=1", {"data.plist": SAVE.encode()})

    def meadow(self, what="the meadow"):
        return self.wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"] and
                              d["frame"] > 0, what, 60)

    def audio_state(self):
        return self.b.evaluate("(function(){var c=Module.usagiPage.audioContext();return c?c.state:'none';})()")

    def motion(self, x, y, z, count, shake=False):
        """`count` readings of the phone's motion, 60 a second; a shake swings back and forth four
        times a second (the game looks at one reading a tenth of a second, whatever the frames)."""
        self.b.evaluate("""new Promise(function (done) {
          var i = 0, t = setInterval(function () {
            var s = %s && Math.floor(i / 8) %% 2 ? -1 : 1;
            window.dispatchEvent(new DeviceMotionEvent('devicemotion',
              {accelerationIncludingGravity: {x: s * %r, y: s * %r, z: %r}, interval: 16}));
            if (++i >= %d) { clearInterval(t); done(true); }
          }, 16);
        })""" % ("true" if shake else "false", x, y, z, count))


def book_button(d):
    found = find(d, lambda n, p: n["type"] == "MenuItem" and n["frame"] == "collection.png")
    return found[0][1] if found else None


def has(d, tag):
    return bool(find(d, lambda n, p: n["tag"] == tag))


# The heads-up display's elements by tag: affection label and bar, bar frame, recommendation, book
# and sound buttons, carrot and pat labels.
HUD_TAGS = (1001, 1009, 1010, 1011, 1012, 1013, 1005, 1006)


def check_hud(d, name, shape, w, h, insets):
    """Every element of the display lies in the safe area the page reported, hanging from its top
    and standing on its bottom as on a fresh start there."""
    view = d["view"]
    safe = view["safe"]
    scale = view["scale"]
    # The bars beside a 3:4 picture already keep the game clear of what lies at the sides.
    ratio = view["screen"][1] / h  # the canvas's pixels per CSS pixel
    bar = max(0.0, (w * ratio - view["screen"][0]) / 2 / ratio) if w > h else 0.0
    expected_top = insets[0] * ratio / scale if w < h else 0.0
    strays = []
    drawn = ("Sprite", "Label", "MenuItem", "ProgressTimer")  # not the menus and layers around them

    def stray(n, tag):
        l, b, bw, bh = n["world"]
        if n["type"] in drawn and n["visible"] and (
                l < safe[0] - 0.5 or b < safe[1] - 0.5 or l + bw > safe[0] + safe[2] + 0.5 or
                b + bh > safe[1] + safe[3] + 0.5):
            strays.append((tag, n["type"], [round(v) for v in n["world"]]))
        for child in n["children"]:
            stray(child, tag)

    for tag in HUD_TAGS:
        for n, _, _ in find(d, lambda n, p, tag=tag: n["tag"] == tag):
            stray(n, tag)
    frames = find(d, lambda n, p: n["tag"] == 1010)
    bar_top = frames[0][0]["world"][1] + frames[0][0]["world"][3] if frames else None
    visible_top = view["visible"][1] + view["visible"][3]
    check(not strays and bar_top is not None and abs(bar_top - (safe[1] + safe[3] - 32)) < 1 and
          abs((visible_top - (safe[1] + safe[3])) - expected_top) < 1,
          "[%s] %s: the display lies in the safe area %s (insets %s, bars %.0f), the bar hangs from its top "
          "(%s), nothing strays %s" % (name, shape, [round(v) for v in safe], insets, bar, bar_top, strays))


def play(server, name, work):
    """A phone player's visit, from the first touch to leaving by the back gesture."""
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    try:
        phone = Phone(browser, server.url)
        browser.before_load(SKEWED_CLOCK)
        phone.seed()
        # The game's page comes after another one, as when a player follows a link to it.
        browser.navigate("about:blank")
        time.sleep(0.3)
        # A notch at the top and a gesture bar at the bottom, as the page reads them.
        browser.page("Emulation.setSafeAreaInsetsOverride", insets={"top": 47, "right": 0, "bottom": 34, "left": 0})
        browser.navigate(server.url)
        meadow = phone.meadow()
        time.sleep(1)  # the meadow's own pop-ups settle

        # Sound: nothing before a gesture (the browser's rule), running from the first touch.
        before = phone.audio_state()
        phone.tap(120, 1010)  # on the words of the bar: nothing of the game's there
        try:
            browser.wait_for("Module.usagiPage.audioContext() && Module.usagiPage.audioContext().state==='running'",
                             3, "the audio to run")
        except TimeoutError:
            pass
        sound = browser.evaluate("Module.usagiPage.sound")
        check(before != "running" and phone.audio_state() == "running",
              "[%s] sound starts with the first touch (%s, then %s)" % (name, before, phone.audio_state()))
        if sound["runningMs"] is not None and sound["firstTouchMs"] is not None:
            print("      audio running %.0f ms after the first touch" % (sound["runningMs"] - sound["firstTouchMs"]))

        # The screen: covered whole upright (and in every shape up to 3:4), a 3:4 picture with bars
        # and a hint to turn the phone when it lies on its side.
        # Each turn also moves the notch and the gesture bar (CSS px: top, right, bottom, left), which
        # the page reads from env(safe-area-inset-*): the display lays out again at once, in the safe
        # area, from the visible edges.
        for w, h, scale, shape, insets in ((390, 844, 3, "a phone upright", (47, 0, 34, 0)),
                                           (360, 810, 2, "4:9", (0, 0, 0, 0)),
                                           (600, 800, 2, "3:4", (0, 0, 0, 0)),
                                           # On its side the bars beside the 3:4 picture are wider
                                           # than any notch; the gesture bar stays at the bottom.
                                           (844, 390, 3, "a phone on its side", (0, 0, 21, 0)),
                                           (390, 844, 3, "upright again", (47, 0, 34, 0))):
            browser.page("Emulation.setSafeAreaInsetsOverride",
                         insets=dict(zip(("top", "right", "bottom", "left"), insets)))
            browser.resize(w, h, scale)
            browser.wait_for("innerWidth === %d && canvas.width === %d" % (w, backing(w, h, scale)[0]), 5, "the turn")
            time.sleep(0.4)
            check_hud(phone.dump(), name, shape, w, h, insets)
            shot = os.path.join(work, "%s_%dx%d.png" % (name, w, h))
            canvas = browser.evaluate("[canvas.width, canvas.height]")
            hint = browser.evaluate("(function(){var p=document.querySelector('[data-panel=turn]');"
                                    "if(!p)return null;var r=p.getBoundingClientRect();"
                                    "return [r.left,r.top,r.right,r.bottom];})()")
            if hint:
                browser.screenshot(os.path.join(work, "%s_%dx%d_hint.png" % (name, w, h)))
            # What the game covers, without the page's hint in a bar.
            browser.evaluate("document.querySelectorAll('.usagi-panel').forEach(function(p){p.style.visibility='hidden'})")
            share = screenshot_share(browser, shot)
            browser.evaluate("document.querySelectorAll('.usagi-panel').forEach(function(p){p.style.visibility=''})")
            if w < h * 3 / 4 + 1:
                check(share > 0.999 and canvas == backing(w, h, scale) and hint is None,
                      "[%s] the game covers %s (%d x %d): %.1f %% of it, canvas %s, hint %s"
                      % (name, shape, w, h, 100 * share, canvas, hint))
            else:
                picture_left = (w - h * 3 / 4) / 2
                check(abs(share - h * 0.75 / w) < 0.01 and hint is not None and hint[0] >= 0 and
                      hint[2] <= picture_left and hint[1] >= 0 and hint[3] <= h,
                      "[%s] %s keeps the 3:4 picture (%.1f %% of the screen) with a hint in its bar (%s)"
                      % (name, shape, 100 * share, hint))
        meadow = phone.dump()
        os.replace(os.path.join(work, "%s_390x844.png" % name), os.path.join(work, "%s_meadow.png" % name))

        # A long press selects nothing.
        browser.page("Input.dispatchTouchEvent", type="touchStart",
                     touchPoints=[{"x": 60, "y": 700, "id": 1, "radiusX": 4, "radiusY": 4, "force": 1}])
        time.sleep(1.0)
        browser.page("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        selected = browser.evaluate("[getComputedStyle(document.body).userSelect, String(getSelection())]")
        check(selected == ["none", ""], "[%s] a long press selects nothing (%s)" % (name, selected))

        # The back gesture: the book closes, the meadow asks whether to leave, and leaving goes back.
        index, urls = phone.history()
        check(urls[index] == server.url and browser.evaluate("history.state && history.state.usagi") == "game",
              "[%s] the game keeps an entry of its own in the history (%s, %s)" % (name, index, urls))
        button = book_button(meadow)
        if check(button is not None, "[%s] the meadow shows the book's button" % name):
            phone.tap(*centre(button))
            book = phone.wait_dump(lambda d: has(d, TAG_BOOK), "the book", 5)
            time.sleep(0.8)
            browser.screenshot(os.path.join(work, "%s_book.png" % name))
            phone.back()
            closed = phone.wait_dump(lambda d: not has(d, TAG_BOOK), "the book to close", 5)
            check(book and not has(closed, TAG_AD_WINDOW) and phone.history() == (index, urls),
                  "[%s] the back gesture closes the book, and the page stays (%s)" % (name, phone.history()))

        # Motion: still in any pose, no carrot; shaken, carrots.
        carrots = phone.dump()["data"]["food2currentnum"]
        for pose, reading in (("upright", (0.2, 9.9, 0.5)), ("flat", (0.1, 0.2, 9.8)),
                              ("on its left edge", (9.7, 0.3, 0.4)), ("on its right edge", (-9.75, 0.3, 0.4))):
            phone.motion(*reading, count=60)
            now = phone.dump()["data"]["food2currentnum"]
            check(now == carrots, "[%s] a phone held still %s drops no carrot (%d -> %d)" % (name, pose, carrots, now))
            carrots = now
        phone.motion(18.0, 14.0, 3.0, count=60, shake=True)
        shaken = phone.wait_dump(lambda d: d["data"]["food2currentnum"] > carrots, "carrots", 3)["data"]
        check(shaken["food2currentnum"] > carrots,
              "[%s] a shake drops carrots (%d -> %d)" % (name, carrots, shaken["food2currentnum"]))

        # Hidden for five minutes and shown again: in the background and silent meanwhile, then on
        # again with sound, without the five minutes rushed through in a frame.
        main = browser.session
        other = browser.open_target(390, 844, 3, mobile=True)
        browser.use(main)
        browser.wait_for("document.hidden", 5)
        ran = browser.evaluate("Module.usagiGameSeconds()")
        browser.evaluate("window.usagiTestSkewMs += 300000")
        hidden = phone.dump()
        check(not hidden["loop_running"] and phone.audio_state() == "suspended",
              "[%s] a hidden page sends the game to the background and is silent (%s, %s)"
              % (name, hidden["loop_running"], phone.audio_state()))
        targets = [t for t in browser.call("Target.getTargets")["targetInfos"] if t["type"] == "page"]
        ours = [t["targetId"] for t in targets if t["url"].startswith(server.url)]
        browser.call("Target.activateTarget", targetId=ours[0])
        browser.wait_for("!document.hidden", 5)
        shown_at = time.time()
        frames = browser.evaluate("Module.usagiFrames()")
        browser.wait_for("Module.usagiFrames() > %d" % (frames + 10), 5)
        shown = phone.dump()
        advanced = browser.evaluate("Module.usagiGameSeconds()") - ran
        browser.wait_for("Module.usagiPage.audioContext().state==='running'", 3)
        check(shown["loop_running"] and phone.audio_state() == "running" and
              advanced < time.time() - shown_at + 0.5,
              "[%s] shown again the game goes on with sound, %.2f s on after 5 minutes away (%s, %s)"
              % (name, advanced, shown["loop_running"], phone.audio_state()))
        browser.call("Target.closeTarget", targetId=[t["targetId"] for t in targets
                                                     if t["targetId"] not in ours][-1])
        del other

        phone.back()
        asked = phone.wait_dump(lambda d: has(d, TAG_AD_WINDOW), "the leave window", 5)
        time.sleep(0.8)
        browser.screenshot(os.path.join(work, "%s_window.png" % name))
        check(asked and phone.history() == (index, urls),
              "[%s] the back gesture on the meadow asks whether to leave, and the page stays" % name)
        phone.back()
        deadline = time.time() + 5
        left = None
        while time.time() < deadline:
            try:
                left = phone.history()
            except RuntimeError:
                left = None  # between the two pages, for a moment there is none to ask
            if left and left[1][left[0]] == "about:blank":
                break
            time.sleep(0.1)
        check(left is not None and left[1][left[0]] == "about:blank",
              "[%s] the back gesture in the leave window leaves the page for the one before (%s)" % (name, left))
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-20:]))
        browser.close()


def end_and_again(server, name, work):
    """Leaving by the keys (a desktop) or the window's button: the finished screen, silence, and the
    game again from the save."""
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    try:
        phone = Phone(browser, server.url)
        phone.seed()
        browser.navigate(server.url)
        phone.meadow()
        time.sleep(1)
        phone.tap(120, 1010)
        browser.wait_for("Module.usagiPage.audioContext().state==='running'", 3)
        # What the game's sound device puts out, whatever the page does with the context.
        browser.evaluate("(function(){var a=Module.SDL2.audioContext.createAnalyser();a.fftSize=2048;"
                         "Module.SDL2.audio.scriptProcessorNode.connect(a);window.usagiTestOut=a;})()")
        time.sleep(1)
        playing = browser.evaluate(PEAK)
        browser.key("Escape", "Escape", 27)
        saved = phone.wait_dump(lambda d: has(d, TAG_AD_WINDOW), "the leave window", 5)["data"]
        browser.key("Escape", "Escape", 27)
        browser.wait_for("usagiPanel.shown('ended')", 5, "the finished screen")
        time.sleep(0.5)
        ended = browser.evaluate("[document.querySelector('[data-panel=ended]').textContent, "
                                 "getComputedStyle(canvas).visibility, Module.usagiFrames()]")
        check(ended[0].startswith("ゲームを終了しました") and ended[1] == "hidden" and
              phone.audio_state() == "suspended",
              "[%s] the ended game is silent and shows a finished screen (%s, %s)" % (name, ended, phone.audio_state()))
        # The tab hidden and shown again keeps the finished game silent.
        main = browser.session
        browser.open_target(390, 844, 3, mobile=True)
        browser.use(main)
        browser.wait_for("document.hidden", 5)
        targets = [t for t in browser.call("Target.getTargets")["targetInfos"] if t["type"] == "page"]
        browser.call("Target.activateTarget", targetId=[t["targetId"] for t in targets
                                                        if t["url"].startswith(server.url)][0])
        browser.wait_for("!document.hidden", 5)
        time.sleep(0.3)
        check(phone.audio_state() == "suspended" and browser.evaluate("Module.usagiFrames()") == ended[2],
              "[%s] shown again, the ended game stays silent and still" % name)

        # Even with its audio context made to run, the ended game plays nothing: its sound stopped.
        browser.evaluate("Module.usagiPage.audioContext().resume()")
        time.sleep(1.5)
        after = browser.evaluate(PEAK)
        check(playing > 0.005 and after == 0,
              "[%s] the music that played (peak %.3f) stopped with the game (peak %.3f)" % (name, playing, after))

        again = browser.evaluate("(function(){var b=document.querySelector('[data-panel=ended] button');"
                                 "var r=b.getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
        browser.touch(*again)
        back = phone.meadow("the meadow again")
        browser.wait_for("Module.usagiPage.audioContext().state==='running'", 3)
        check(not browser.evaluate("usagiPanel.shown('ended')") and
              browser.evaluate("getComputedStyle(canvas).visibility") == "visible" and
              back["data"]["exp"] == saved["exp"] and back["data"]["numstart"] == saved["numstart"] + 1 and
              phone.audio_state() == "running",
              "[%s] its button starts the game again from the save, with sound (%s)" % (name, back["data"]))
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-20:]))
        browser.close()


def failed_downloads(server, name, work):
    """A data file or a program that does not arrive: a clear message within seconds, and a
    way to try again that works once the file is there."""
    browser = cdp.Chromium(1000, 800)  # a laptop's screen: no hint to turn it
    try:
        # The game's files carry their content's hash in their names: usagi.<hash>.data and .wasm.
        for blocked in ("usagi.*.data", "usagi.*.wasm"):
            browser.page("Network.setBlockedURLs", urls=["*" + blocked])
            opened = time.time()
            browser.navigate(server.url)
            try:
                browser.wait_for("usagiPanel.shown('failed')", 10, "the failure's message")
            except TimeoutError:
                pass
            waited = time.time() - opened
            shown = browser.evaluate("(function(){var p=document.querySelector('[data-panel=failed]');"
                                     "return p ? [p.textContent, getComputedStyle(document.getElementById("
                                     "'status')).display] : null;})()")
            check(shown is not None and "読み込めません" in shown[0] and shown[1] == "none" and waited < 5,
                  "[%s] a blocked %s ends in a message with a way to try again in %.1f s (%s)"
                  % (name, blocked, waited, shown))
            browser.page("Network.setBlockedURLs", urls=[])
            if shown:
                button = browser.evaluate("(function(){var r=document.querySelector('[data-panel=failed] button')"
                                          ".getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2];})()")
                browser.click(*button)
                browser.wait_for("typeof Module.usagiFrames === 'function' && Module.usagiFrames() > 5", 30,
                                 "the game after trying again")
                check(not browser.evaluate("usagiPanel.shown('failed') || usagiPanel.shown('turn')"),
                      "[%s] trying again after a blocked %s starts the game" % (name, blocked))
        # The resources that come after the first frame: the splash says why it waits, and goes on
        # once they arrive.
        browser.page("Network.setBlockedURLs", urls=["*usagi-rest.*"])
        browser.navigate(server.url)
        browser.wait_for("typeof Module.usagiFrames === 'function' && Module.usagiFrames() > 0", 30)
        opened = time.time()
        try:
            browser.wait_for("usagiPanel.shown('late')", 10, "the message")
        except TimeoutError:
            pass
        waited = time.time() - opened
        told = browser.evaluate("(function(){var p=document.querySelector('[data-panel=late]');"
                                "return p && p.textContent;})()")
        check(told is not None and "通信" in told and waited < 5,
              "[%s] resources that do not arrive after the first frame are told of in %.1f s (%s)" % (name, waited, told))
        browser.page("Network.setBlockedURLs", urls=[])
        try:
            browser.wait_for("!usagiPanel.shown('late') && !Module.usagiResourcesPending", 20, "the resources")
        except TimeoutError:
            pass
        check(not browser.evaluate("usagiPanel.shown('late') || Module.usagiResourcesPending"),
              "[%s] once they arrive the message goes" % name)
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-20:]))
        browser.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--promoserver", required=True)
    parser.add_argument("--work")
    parser.add_argument("--server", choices=("static", "promotion", "both"), default="both",
                        help="which server serves the page (both by default)")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    work = args.work or tempfile.mkdtemp(prefix="usagi-phone-test-")
    os.makedirs(work, exist_ok=True)
    static = StaticServer(args.site)
    promo = PromoServer(args.promoserver, args.site)
    try:
        for server, name in ((static, "static"), (promo, "promotion")):
            if args.server not in (name, "both"):
                continue
            for scenario in (play, end_and_again, failed_downloads):
                # A step that never came (a time-out) fails its scenario; the others still run.
                try:
                    scenario(server, name, work)
                except (TimeoutError, RuntimeError, KeyError, IndexError, TypeError) as e:
                    check(False, "[%s] %s: %s" % (name, scenario.__name__, e))
    finally:
        static.close()
        promo.close()
    print("screenshots in %s" % work)
    print("%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
