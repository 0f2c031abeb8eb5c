#!/usr/bin/env python3
"""The page in the browser engines besides Chromium's: WebKit (the engine of every browser on an
iPhone; here WebKitGTK's MiniBrowser under Xvfb) and Firefox (headless, over WebDriver BiDi, where it
has no WebGL and the game's software renderer draws).

  test_engines.py --engine webkit|firefox --site build-web/site --promoserver build/.../promoserver
                  --package web/scripts/package.py [--work DIR]

1. A first start: the splash, the opening skipped by a click, the meadow drawn (its sky and grass on
   the screenshot), no error in the page's console, and the sound asked for from that click.
2. A carrot shaken down (Space) is reported saved, and is there after a reload.
3. The server goes away: a reload starts the game from the service worker's files, with the save.
4. WebKit only: two windows of one browser, with the Web Locks API and without it (the page built
   with the API taken away before its scripts): the second window waits while the first plays, takes
   the game over from its newest state, and the first one stops.

What an engine cannot be given here, the test stands in for: WebKitGTK's driver has no touch input,
so the clicks are a mouse's (the phone test gives Chromium real touches); neither browser has a sound
device here, so the test checks that the click made the page ask for sound, not that it was heard.

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page or no such browser.
"""
import argparse
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402

# The packaging script (--package), whose PNG reader reads the drivers' screenshots.
PACKAGE = {}
from test_offline import Server  # noqa: E402
from test_page import (DESIGN_H, DESIGN_W, TAG_FOOD, TAG_MESSAGE_WINDOW, Page, centre, check, failures,  # noqa: E402
                       find, free_port)  # noqa: E402

# Taken away before the page's scripts run: the page then hands the game over by its heartbeat.
NO_LOCKS = "<script>delete Navigator.prototype.locks;</script>"


class Game(Page):
    """The game in one window of an engine, design points turned into clicks on the screen."""

    def tap(self, x, y):
        # The canvas's height is always shown whole (cut at the sides on a tall screen).
        w, h = self.b.evaluate("[innerWidth, innerHeight]")
        scale = h / DESIGN_H
        self.b.click((w - DESIGN_W * scale) / 2 + x * scale, (DESIGN_H - y) * scale)

    def open(self, url):
        """Opens the game and waits until the document that was there has gone."""
        self._replaced(lambda: self.b.navigate(url), "the page to load")

    def reload(self):
        self._replaced(self.b.reload, "the reloaded page")

    def _replaced(self, go, what):
        """Does `go` and waits for a new document (another time origin) that has been parsed."""
        old = self.b.evaluate("performance.timeOrigin")
        go()
        try:
            self.b.wait_for("performance.timeOrigin !== %r && document.readyState !== 'loading'" % old, 30, what)
        except TimeoutError as e:
            raise TimeoutError("%s (%s)" % (e, self.b.evaluate("[location.href, document.readyState]")))

    def scene(self, timeout=60):
        """The scene once it has settled (no transition): its layer's name."""
        return self.wait_dump(lambda d: d["frame"] > 0 and not d["scene"]["transition"], "a scene", timeout)

    def to_meadow(self, timeout=90):
        """From the splash or the opening to the meadow, skipping the opening by a click."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                d = self.dump()
            except RuntimeError:
                time.sleep(0.3)
                continue
            if d["scene"]["layer"] == "Game" and not d["scene"]["transition"]:
                return d
            if d["scene"]["layer"] == "Opening" and not d["scene"]["transition"]:
                for n, box, path in find(d, lambda n, p: n["class"] == "MenuItemLabel" and n["text"] == "SKIP"):
                    self.tap(*centre(box))
                    time.sleep(0.8)
                    break
            time.sleep(0.3)
        raise TimeoutError("%s: no meadow in %d s" % (self.b.name, timeout))

    def message_button(self, d):
        """The centre of the button of the message window that is up and has popped up, or None."""
        for window, box, path in find(d, lambda n, p: n["tag"] == TAG_MESSAGE_WINDOW):
            # (Popped up: its growing has ended; a narrow screen shows it smaller than its design.)
            if window["actions"] == 0 and window["scale"][0] > 0.5:
                for n, b, p in find(d, lambda n, p: n["type"] == "MenuItem" and any(q is window for q in p)):
                    return b
        return None

    def tutorial_ok(self):
        """Waits for the first tutorial message and clicks its OK; the dump once it has closed."""
        d = self.wait_dump(lambda d: self.message_button(d) is not None, "the first tutorial message", 30)
        self.tap(*centre(self.message_button(d)))
        return self.wait_dump(lambda d: not find(d, lambda n, p: n["tag"] == TAG_MESSAGE_WINDOW),
                              "the message to close", 10)

    def eat_cabbage(self):
        """Clicks a cabbage; True once one is eaten. Cabbages hop about now and then: a click that
        missed is tried again on a fresh look."""
        w, h = self.b.evaluate("[innerWidth, innerHeight]")
        for _ in range(5):
            d = self.dump()
            # (A tall screen cuts off the picture's sides, where a cabbage may be.)
            cabbages = [box for n, box, p in find(d, lambda n, p: n["tag"] == TAG_FOOD)
                        if 0 < (w - DESIGN_W * h / DESIGN_H) / 2 + centre(box)[0] * h / DESIGN_H < w]
            if not cabbages:
                return False
            self.tap(*centre(cabbages[0]))
            try:
                self.wait_dump(lambda e: e["data"]["exp"] > d["data"]["exp"], "the cabbage to be eaten", 3)
                return True
            except TimeoutError:
                pass
        return False

    def carrot(self):
        """Shakes down one carrot (Space); the saved fields once it is counted."""
        before = self.dump()["data"]["food2currentnum"]
        for _ in range(3):
            self.b.key(" ")
            deadline = time.time() + 4
            while time.time() < deadline:
                d = self.dump()
                if d["data"]["food2currentnum"] > before:
                    return d["data"]
                time.sleep(0.15)
        raise TimeoutError("%s: no carrot fell" % self.b.name)

    def saved(self, timeout=20):
        self.b.wait_for("(function(){var s=Module.usagiStorage;return s.changes>0&&s.saved===s.changes&&!s.running;})()",
                        timeout, "the save to be reported stored")
        return self.dump()["data"]

    def storage(self):
        return self.b.evaluate("Module.usagiStorage && JSON.parse(JSON.stringify(Module.usagiStorage))")

    def panel(self, name):
        return self.b.evaluate("(function(){var p=document.querySelector('[data-panel=%s]');"
                               "return p ? p.textContent : null;})()" % name)

    def frames(self):
        return self.b.evaluate("Module.usagiFrames ? Module.usagiFrames() : 0")


# --- the picture -------------------------------------------------------------------------------------

def png_pixels(data):
    """(width, height, rows of (r, g, b)) of a PNG as the drivers send them (the packaging
    script's reader, which main() loads)."""
    return PACKAGE["png_pixels"](data)


def meadow_on_screen(browser, path):
    """The share of sky (light blue) in the top fifth of the screenshot and of grass (green) in its
    bottom fifth: the meadow as a player sees it, whichever renderer drew it."""
    data = browser.screenshot_png()
    with open(path, "wb") as f:
        f.write(data)
    width, height, rows = png_pixels(data)

    def share(y0, y1, test):
        seen = hit = 0
        for y in range(y0, y1, 4):
            for x in range(0, width, 4):
                seen += 1
                hit += test(*rows[y][x])
        return hit / max(seen, 1)

    sky = share(0, height // 5, lambda r, g, b: b > 170 and b >= r + 15 and g > 150)
    grass = share(height * 4 // 5, height, lambda r, g, b: g > 110 and g >= r + 25 and g >= b + 25)
    return sky, grass


def site_copy(engine, args, into, before_scripts=""):
    """A copy of the page to serve, with what must run before its own scripts (the probe of an engine
    whose console the driver cannot read, and `before_scripts`), sealed again as a build."""
    shutil.rmtree(into, ignore_errors=True)
    shutil.copytree(args.site, into)
    head = getattr(engine, "probe", "") + before_scripts
    if head:
        path = os.path.join(into, "index.html")
        with open(path, encoding="utf-8") as f:
            html = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(html.replace("<script", head + "\n<script", 1))
        subprocess.run([sys.executable, args.package, "--reseal", into], check=True, stdout=subprocess.DEVNULL)
    return into


# --- the cases ---------------------------------------------------------------------------------------

def renderer(game):
    lines = [line for line in game.dump()["log"] if line.startswith("window: ") and "renderer" in line]
    return lines[0] if lines else "no window line"


def first_start_save_offline(engine, args, work):
    """1-3 in one browser: a first start, a save over a reload, and an offline reload."""
    site = site_copy(engine, args, os.path.join(work, "site"))
    server = Server(args.promoserver, site, free_port())
    browser = engine()
    name = browser.name
    try:
        game = Game(browser)
        opened = time.time()
        game.open(server.url)
        first = game.wait_dump(lambda d: d["frame"] > 0, "the first frame", 60)
        check(first["scene"]["layer"] in ("Splash", "Opening"), "%s: the page starts with the splash (%s)"
              % (name, first["scene"]["layer"]))
        # Counts the page's requests to start sound (a context's resume), from before the first click.
        browser.evaluate("(function(){var C=window.AudioContext||window.webkitAudioContext,r=C.prototype.resume;"
                         "window.usagiTestResumes=0;C.prototype.resume=function(){window.usagiTestResumes++;"
                         "return r.apply(this,arguments);};return true;})()")
        meadow = game.to_meadow()
        print("      %s: the meadow %.1f s after the page was opened; %s" % (name, time.time() - opened, renderer(game)))
        # The first tutorial message: its OK and a cabbage, each by a click.
        meadow = game.tutorial_ok()
        check(meadow["data"]["tutorialstate"] >= 1, "%s: a first start reaches the meadow, and a click on OK "
              "moves the tutorial on" % name)
        time.sleep(1.0)
        shot = os.path.join(work, "%s-meadow.png" % name.lower())
        sky, grass = meadow_on_screen(browser, shot)
        check(sky > 0.5 and grass > 0.5, "%s: the meadow is on the screen: sky %.0f %%, grass %.0f %% (%s)"
              % (name, 100 * sky, 100 * grass, shot))
        check(game.eat_cabbage(), "%s: a click eats a cabbage" % name)
        state = browser.evaluate("(function(){var g=Module.usagiPage.game,s=Module.usagiPage.sound,"
                                 "c=Module.usagiPage.audioContext();return {failed:g.failed,"
                                 "touched:s.firstTouchMs!==null,context:c?c.state:null,resumes:window.usagiTestResumes};})()")
        check(not state["failed"], "%s: the page has not failed" % name)
        # No sound device here: the clicks must have made the page ask for sound (a context made and
        # resumed from the gesture); whether it then runs is the device's matter.
        check(state["touched"] and state["context"] in ("running", "suspended") and state["resumes"] > 0,
              "%s: the clicks asked for sound (%s resumes; the audio context is %s)"
              % (name, state["resumes"], state["context"]))

        saved = game.carrot()
        saved = game.saved()
        game.reload()
        again = game.wait_dump(lambda d: d["frame"] > 5 and d["scene"]["layer"] == "Game", "the meadow again", 60)
        for key in ("food2currentnum", "exp", "tutorialstate"):
            check(again["data"][key] == saved[key], "%s: after a reload %s is %s (reported saved: %s)"
                  % (name, key, again["data"][key], saved[key]))
        check(again["data"]["numstart"] == saved["numstart"] + 1,
              "%s: and the reload counts one more start (%s after %s)" % (name, again["data"]["numstart"], saved["numstart"]))

        worker = browser.wait_for("navigator.serviceWorker.controller && navigator.serviceWorker.controller.scriptURL"
                                  " && caches.keys().then(function(k){return k.length === 1;})", 30,
                                  "the service worker to control the page and keep the build")
        check(bool(worker), "%s: the service worker keeps the page" % name)
        saved = game.carrot()
        saved = game.saved()
        server.close()
        server = None
        game.reload()
        offline = game.wait_dump(lambda d: d["frame"] > 5 and d["scene"]["layer"] == "Game", "the meadow offline", 60)
        check(offline["data"]["food2currentnum"] == saved["food2currentnum"],
              "%s: without a server a reload plays on from the save (%s carrots of %s)"
              % (name, offline["data"]["food2currentnum"], saved["food2currentnum"]))
        errors = browser.errors()
        check(not errors, "%s: no error in the page's console (%s)" % (name, errors[:5]))
    except Exception as e:
        failures.append("%s: %s" % (name, e))
        print("FAIL  %s: %s" % (name, e))
    finally:
        if failures:
            print("      the console:\n        " + "\n        ".join(browser.console()[-30:]))
        browser.close()
        if server:
            server.close()


def two_windows(engine, args, work, locks):
    """4: two windows of one browser hand the game over."""
    what = "two windows" + ("" if locks else " without Web Locks")
    site = site_copy(engine, args, os.path.join(work, "site-locks" if locks else "site-no-locks"),
                     "" if locks else NO_LOCKS)
    server = Server(args.promoserver, site, free_port())
    browser = engine()
    name = browser.name
    try:
        game = Game(browser)
        first = browser.window
        game.open(server.url)
        game.to_meadow()
        game.tutorial_ok()
        game.eat_cabbage()  # (a carrot falls only once the tutorial has had its cabbage)
        check(game.storage()["owner"] is True and browser.evaluate("!!navigator.locks") == locks,
              "%s, %s: the first window owns the save" % (name, what))
        second = browser.new_window()
        game.open(server.url)
        told = browser.wait_for("(function(){var p=document.querySelector('[data-panel=owner]');return p&&p.textContent;})()",
                                30, "the second window to say the game is open elsewhere")
        check("ほかのタブ" in told, "%s, %s: the second window says the game is open elsewhere" % (name, what))
        time.sleep(1)
        check(game.frames() == 0 and not game.storage()["owner"], "%s, %s: its game does not start" % (name, what))
        browser.use(first)
        game.carrot()
        before = game.saved()
        browser.use(second)
        browser.evaluate("document.querySelector('[data-panel=owner] button').click()")
        taken = game.wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"],
                               "the second window's meadow", 60)
        check(taken["data"]["food2currentnum"] == before["food2currentnum"] and taken["storage"]["owner"] is True,
              "%s, %s: the window that takes over plays on from the first one's newest state (%s of %s)"
              % (name, what, taken["data"]["food2currentnum"], before["food2currentnum"]))
        browser.use(first)
        stopped = game.frames()
        time.sleep(0.5)
        gave = game.panel("owner")
        check(game.frames() == stopped and gave is not None and "ほかのタブ" in gave and not game.storage()["owner"],
              "%s, %s: the first window has stopped and says the game goes on elsewhere" % (name, what))
        browser.use(second)
        saved = game.carrot()
        saved = game.saved()
        game.reload()
        again = game.wait_dump(lambda d: d["frame"] > 5 and d["scene"]["layer"] == "Game", "the meadow again", 60)
        check(again["data"]["food2currentnum"] == saved["food2currentnum"],
              "%s, %s: what the second window saved is there after its reload" % (name, what))
        errors = browser.errors()
        check(not errors, "%s, %s: no error in the pages' console (%s)" % (name, what, errors[:5]))
    except Exception as e:
        failures.append("%s, %s: %s" % (name, what, e))
        print("FAIL  %s, %s: %s" % (name, what, e))
    finally:
        if failures:
            print("      the console:\n        " + "\n        ".join(browser.console()[-30:]))
        browser.close()
        server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--engine", choices=sorted(webdriver.ENGINES), required=True)
    parser.add_argument("--site", required=True)
    parser.add_argument("--promoserver", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    PACKAGE.update(runpy.run_path(args.package))
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    engine = webdriver.ENGINES[args.engine]
    if engine.missing():
        print("skipped: %s" % engine.missing())
        return 77
    work = args.work or tempfile.mkdtemp(prefix="usagi-engines-test-")
    os.makedirs(work, exist_ok=True)
    started = time.time()
    first_start_save_offline(engine, args, work)
    if args.engine == "webkit":
        two_windows(engine, args, work, locks=True)
        two_windows(engine, args, work, locks=False)
    print("      %s: %.0f s" % (args.engine, time.time() - started))
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
