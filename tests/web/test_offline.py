#!/usr/bin/env python3
"""The page as an installed app on a phone, in headless Chromium: it can be installed, its files
arrive compressed and are kept, it starts without a network, and a new build takes over only at
a start, whole.

  test_offline.py --site build-web/site --promoserver build/.../promoserver --package web/scripts/package.py
                  [--work DIR]

1. A phone opens the page: no installability errors, no file missing (the favicon included), the
   splash first and the later resources after it, the service worker keeping every file.
2. The server goes away: a reload starts the game from the kept files and goes past the splash.
3. A new build is served: the open game goes on with the old one; a reload brings the new one,
   whole (its own page and script, one cache left).
4. A build whose file does not match its worker's list never takes over.
5. A waiting build whose worker never answers the page's question: the game still starts, on
   the build in use.
6. Later resources that do not arrive keep the splash up, without a missing file, and are asked
   for again after waits that double up to their cap; once they arrive the game goes on.
7. A server that sends one byte changed in any of the build's files: the load-failure message with
   its retry, never a game on a mixed build, no offline copy kept; the retry, with the server
   mended, starts the game (past the browser's copy of the damaged file).
8. Resealing a build: every compressed copy holds its file's bytes (a file that no longer
   compresses loses its copies, so a client that takes brotli never gets the old bytes).

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page to test.
"""
import argparse
import gzip
import hashlib
import json
import os
import re
import runpy
import urllib.request
import shutil
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from test_page import Page, check, failures, free_port  # noqa: E402

NO_INFO = "?info=http://127.0.0.1:1/usagi/info.php"
# The mark a test build leaves at the end of its index.html, outside the document's element.
PAGE_MARK = "Array.from(document.childNodes).filter(n => n.nodeType === 8).map(n => n.nodeValue.trim()).join()"


class Server:
    """The promotion server on a given port (the same origin across builds)."""

    def __init__(self, promoserver, site, port):
        self.process = subprocess.Popen([promoserver, "--port", str(port), "--web", site],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        if "serving" not in line:
            raise RuntimeError("the promotion server did not start: " + line)
        self.url = "http://127.0.0.1:%d/" % port

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def scene(page):
    try:
        return page.dump()["scene"]["layer"]
    except Exception:
        return None


def responses(browser):
    """(url, status) of every response the page received so far."""
    return [(e["params"]["response"]["url"], e["params"]["response"]["status"]) for e in browser.events
            if e.get("method") == "Network.responseReceived"]


def new_build(package, site, into, mark, worker=None):
    """A copy of the site with its page and panel script changed (and its worker's source by
    worker(text), if given), resealed as another build."""
    shutil.rmtree(into, ignore_errors=True)
    shutil.copytree(site, into)
    for name, text in (("index.html", "<!-- build %s -->\n" % mark), ("panel.js", "\nwindow.usagiBuildMark = '%s';\n" % mark)):
        path = os.path.join(into, name)
        with open(path, "a") as f:
            f.write(text)
    if worker:
        path = os.path.join(into, "sw.js")
        with open(path) as f:
            text = worker(f.read())
        with open(path, "w") as f:
            f.write(text)
    subprocess.run([sys.executable, package, "--reseal", into], check=True, stdout=subprocess.DEVNULL)
    return into


def reload(browser, timeout=60):
    """Reloads and waits until the new document's game has drawn (never the old one's)."""
    browser.evaluate("window.usagiOldDocument = true")
    browser.reload()
    browser.wait_for("!window.usagiOldDocument && typeof Module.usagiFrames === 'function' && Module.usagiFrames() > 0",
                     timeout, "the reloaded page's first frame")


def wait_worker(browser, timeout=30):
    return browser.wait_for("navigator.serviceWorker.controller && navigator.serviceWorker.controller.scriptURL",
                            timeout, "the service worker to control the page")


def installed_and_offline(args, work):
    port = free_port()
    v1 = os.path.join(work, "v1")
    shutil.rmtree(v1, ignore_errors=True)
    shutil.copytree(args.site, v1)
    profile = tempfile.mkdtemp(prefix="usagi-offline-profile-")
    server = Server(args.promoserver, v1, port)
    browser = cdp.Chromium(390, 844, scale=3, mobile=True, profile=profile)
    try:
        page = Page(browser)
        browser.navigate(server.url + NO_INFO)
        first = page.wait_dump(lambda d: d["frame"] > 0, "the first frame", 60)
        check(first["scene"]["layer"] == "Splash", "the first frame is the splash's")
        page.wait_dump(lambda d: d["scene"]["layer"] == "Opening", "the opening", 60)
        wait_worker(browser)
        errors = browser.page("Page.getInstallabilityErrors")["installabilityErrors"]
        check(errors == [], "the page can be installed (%s)" % errors)
        manifest = browser.page("Page.getAppManifest")
        check(not manifest.get("errors") and '"maskable"' in manifest.get("data", ""),
              "the manifest parses and has a maskable icon (%s)" % manifest.get("errors"))
        browser.evaluate("fetch('favicon.ico').then(r => r.status)")
        missing = [(u, s) for u, s in responses(browser) if s >= 400 and u.startswith(server.url)]
        check(not missing, "no file of the page is missing, the favicon included (%s)" % missing)
        kept = browser.wait_for("caches.keys().then(k => k.length === 1 && caches.open(k[0]).then(c => c.keys()))"
                                ".then(r => r && r.map(q => q.url.slice(q.url.lastIndexOf('/') + 1)))", 30)
        listed = sorted(n for n in os.listdir(v1) if not n.endswith((".br", ".gz")) and n != "sw.js")
        check(sorted(kept) == listed, "the worker keeps every file of the page (%d of %d)" % (len(kept), len(listed)))
        log = page.dump()["log"]
        check(not [line for line in log if "not found" in line or "cannot" in line],
              "no resource was missing on the way: %s" % [line for line in log if "not found" in line][:3])

        old = browser.evaluate("caches.keys()")
        # Offline: the server is gone; a reload starts the game and gets past the splash.
        server.close()
        server = None
        opened = time.time()
        reload(browser)
        again = page.wait_dump(lambda d: d["frame"] > 0 and d["scene"]["layer"] in ("Opening", "Game"),
                               "the game without a server", 60)
        check(again["scene"]["layer"] in ("Opening", "Game"),
              "without a server the reloaded page starts the game and leaves the splash (%.1f s)" % (time.time() - opened))

        # A new build on the same address: the running game goes on with the old one.
        v2 = new_build(args.package, args.site, os.path.join(work, "v2"), "2")
        server = Server(args.promoserver, v2, port)
        frames = browser.evaluate("Module.usagiFrames()")
        browser.evaluate("navigator.serviceWorker.getRegistration().then(r => r.update())")
        browser.wait_for("navigator.serviceWorker.getRegistration().then(r => !!r.waiting)", 30,
                         "the new build to be installed and waiting")
        time.sleep(0.5)
        check(browser.evaluate("Module.usagiFrames()") > frames and
              browser.evaluate("window.usagiBuildMark === undefined && %s === ''" % PAGE_MARK),
              "the running game goes on with its own build while the new one waits")
        caches_then = browser.evaluate("caches.keys()")
        newer = [c for c in caches_then if c not in old]
        check(len(caches_then) == 2 and len(newer) == 1, "the new build is kept beside the old one until it takes over (%s)" % caches_then)

        # The next start takes the new build, whole.
        reload(browser)
        browser.wait_for("window.usagiBuildMark === '2'", 30, "the new build's panel script")
        html_mark = browser.evaluate(PAGE_MARK) == "build 2"
        left = browser.evaluate("caches.keys()")
        check(html_mark and left == newer,
              "after a reload the new build runs, its page and script together, and only its cache is left "
              "(%s, the new one %s)" % (left, newer))
        page.wait_dump(lambda d: d["scene"]["layer"] in ("Opening", "Game"), "the new build's game", 60)

        # A server whose file is not the one its worker lists (changed in the middle of an update):
        # that build never takes over, and the one in use stays.
        v3 = new_build(args.package, args.site, os.path.join(work, "v3"), "3")
        server.close()
        with open(os.path.join(v3, "panel.js"), "a") as f:
            f.write("\nwindow.usagiBuildMark = 'changed after the list was made';\n")
        for suffix in (".br", ".gz"):
            os.remove(os.path.join(v3, "panel.js" + suffix))
        server = Server(args.promoserver, v3, port)
        browser.evaluate("navigator.serviceWorker.getRegistration().then(r => r.update()).catch(e => String(e))")
        time.sleep(2)
        waiting = browser.evaluate("navigator.serviceWorker.getRegistration().then(r => !!(r.waiting || r.installing))")
        still = browser.evaluate("caches.keys()")
        check(not waiting and still == left, "a build whose files do not match its list is never installed (%s)" % still)

        # A waiting build whose worker never answers the page's question at a start: after a
        # while the page plays the build in use.
        v4 = new_build(args.package, args.site, os.path.join(work, "v4"), "4",
                       worker=lambda text: text.replace("self.addEventListener('message',", "(function () {},"))
        server.close()
        server = Server(args.promoserver, v4, port)
        browser.evaluate("navigator.serviceWorker.getRegistration().then(r => r.update())")
        browser.wait_for("navigator.serviceWorker.getRegistration().then(r => !!r.waiting)", 30,
                         "the silent build to be installed and waiting")
        reload(browser, 60)
        check(browser.evaluate("window.usagiBuildMark") == "2" and
              [line for line in browser.console() if "did not answer" in line],
              "a waiting build that never answers: the game still starts, on the build in use")
    except Exception:
        failures.append("an exception")
        raise
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-20:]))
        browser.close()
        if server:
            server.close()
        shutil.rmtree(profile, ignore_errors=True)


# The page's waits of a second and more are recorded and kept short, so that a test sees many
# retries in a few seconds.
QUICK_WAITS = """
window.usagiWaits = [];
(function (setTimeout) {
  window.setTimeout = function (f, ms) {
    if (ms >= 1000) { window.usagiWaits.push(ms); ms = 20; }
    return setTimeout.apply(window, [f, ms].concat([].slice.call(arguments, 2)));
  };
})(window.setTimeout);
"""


def splash_waits(args):
    """The later resources blocked: the splash stays, asks again later and later up to the cap,
    and goes on once they arrive."""
    server = Server(args.promoserver, args.site, free_port())
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    try:
        page = Page(browser)
        browser.before_load(QUICK_WAITS)
        browser.page("Network.setBlockedURLs", urls=["*usagi-rest.*"])
        browser.navigate(server.url + NO_INFO)
        page.wait_dump(lambda d: d["frame"] > 0, "the first frame", 60)
        time.sleep(3.5)  # past the splash's 1.5 s
        deadline = time.time() + 30
        waits = []
        while len(waits) < 8 and time.time() < deadline:
            time.sleep(0.2)
            browser.evaluate("1")  # the console's lines arrive with the answers
            waits = [float(m.group(1)) for m in (re.search(r"did not arrive .* again in ([0-9.]+) s", line)
                                                 for line in browser.console()) if m]
        check(waits[:8] == [1, 2, 4, 8, 16, 30, 30, 30] and browser.evaluate("usagiWaits").count(30000) >= 3,
              "the later files are asked for again after 1, 2, 4 ... s, up to 30 s (%s)" % waits[:8])
        d = page.dump()
        check(d["scene"]["layer"] == "Splash" and not d["scene"]["transition"],
              "while the later resources have not arrived the splash stays (%s)" % d["scene"]["layer"])
        check(not [line for line in d["log"] if "not found" in line or "cannot" in line],
              "and nothing was looked for before it arrived: %s" % d["log"][-3:])
        browser.page("Network.setBlockedURLs", urls=[])
        arrived = page.wait_dump(lambda d: d["scene"]["layer"] == "Opening", "the opening after the resources", 30)
        check(arrived["scene"]["layer"] == "Opening", "once they arrive the game goes on to the opening")
        retried = [line for line in browser.console() if "did not arrive" in line]
        check(len(retried) >= 1, "the page said that they did not arrive and tried again (%s)" % retried[:1])
    finally:
        browser.close()
        server.close()


def damaged(args, work):
    """One byte changed in one file at a time, the page's digests left as they were."""
    package = types.SimpleNamespace(**runpy.run_path(args.package))
    names = sorted(n for n in os.listdir(args.site) if not n.endswith((".br", ".gz")))

    def one(pattern):
        found = [n for n in names if re.fullmatch(pattern, n)]
        assert len(found) == 1, (pattern, found)
        return found[0]

    # What the page checks before anything runs, and a later group that a first visit waits for.
    cases = (("the program", one(r"usagi\.[0-9a-f]{16}\.wasm")), ("the first data", one(r"usagi\.[0-9a-f]{16}\.data")),
             ("the game's script", one(r"usagi\.[0-9a-f]{16}\.js")), ("the splash picture", one(r"splash\..*\.png")),
             ("the opening's files", one(r"usagi-rest\.opening\..*\.data")))
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    try:
        page = Page(browser)
        for what, name in cases:
            site = os.path.join(work, "damaged")
            shutil.rmtree(site, ignore_errors=True)
            shutil.copytree(args.site, site)
            path = os.path.join(site, name)
            good = open(path, "rb").read()
            bad = bytearray(good)
            bad[len(bad) // 2] ^= 0x01
            with open(path, "wb") as f:
                f.write(bad)
            package.compressed_copies(site, name, bytes(bad))  # a server sends what it has, compressed too
            server = Server(args.promoserver, site, free_port())
            try:
                browser.navigate(server.url + NO_INFO)
                try:
                    browser.wait_for("usagiPanel.shown('failed')", 30, "the failure's message")
                except TimeoutError:
                    pass
                time.sleep(1)
                state = browser.evaluate(
                    "(function(){var p=document.querySelector('[data-panel=failed]');"
                    "var d=null;try{d=Module.usagiDump().scene.layer}catch(e){}"
                    "return navigator.serviceWorker.getRegistrations().then(function(r){return caches.keys()"
                    ".then(function(k){return {text:p&&p.textContent,scene:d,frames:Module.usagiFrames?"
                    "Module.usagiFrames():0,workers:r.length,caches:k.length}})})})()")
                before_game = what != "the opening's files"
                check(state["text"] and "読み込めません" in state["text"] and
                      (state["frames"] == 0 if before_game else state["scene"] == "Splash") and
                      state["workers"] == 0 and state["caches"] == 0,
                      "%s with a byte changed: the load-failure message, %s, no offline copy (%s)"
                      % (what, "nothing run" if before_game else "the splash stays", state))
                if what == "the program":
                    # The server mended: the retry gets past the browser's copy of the damaged file.
                    with open(path, "wb") as f:
                        f.write(good)
                    package.compressed_copies(site, name, good)
                    browser.evaluate("document.querySelector('[data-panel=failed] button').click()")
                    started = page.wait_dump(lambda d: d["frame"] > 0, "the game after the retry", 60)
                    check(started["frame"] > 0 and not browser.evaluate("usagiPanel.shown('failed')"),
                          "the retry with the server mended starts the game")
            finally:
                server.close()
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-20:]))
        browser.close()


def resealed(args, work):
    """The compressed copies after a reseal hold the bytes of their files, as a client gets them."""
    site = os.path.join(work, "resealed")
    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(args.site, site)
    with open(os.path.join(site, "panel.js"), "a") as f:
        f.write("\nwindow.usagiBuildMark = 'resealed';\n" * 20)
    # A file that compressed before and no longer does.
    with open(os.path.join(site, "page.js"), "wb") as f:
        f.write(os.urandom(30000))
    subprocess.run([sys.executable, args.package, "--reseal", site], check=True, stdout=subprocess.DEVNULL)
    stale = []
    for name in sorted(os.listdir(site)):
        if not name.endswith((".br", ".gz")):
            continue
        data = open(os.path.join(site, name), "rb").read()
        unpacked = gzip.decompress(data) if name.endswith(".gz") else subprocess.run(
            ["brotli", "-d", "-c", "-"], input=data, capture_output=True, check=True).stdout
        if unpacked != open(os.path.join(site, name[:-3]), "rb").read():
            stale.append(name)
    check(not stale, "after a reseal every compressed copy holds its file's bytes (stale: %s)" % stale)
    check(not [n for n in os.listdir(site) if n.startswith("page.js.")],
          "a file that no longer compresses goes without copies")
    listed = json.loads(re.search(r"const FILES = (\[.*?\n\]);", open(os.path.join(site, "sw.js")).read(), re.S).group(1))
    wrong = [n for n, digest in listed if hashlib.sha256(open(os.path.join(site, n), "rb").read()).hexdigest() != digest]
    check(not wrong, "the worker lists every file by its SHA-256 after a reseal (wrong: %s)" % wrong)
    server = Server(args.promoserver, site, free_port())
    try:
        for name in ("page.js", "panel.js"):
            request = urllib.request.Request(server.url + name, headers={"Accept-Encoding": "br"})
            with urllib.request.urlopen(request, timeout=10) as response:
                body, encoding = response.read(), response.headers.get("Content-Encoding")
            if encoding == "br":
                body = subprocess.run(["brotli", "-d", "-c", "-"], input=body, capture_output=True, check=True).stdout
            check(body == open(os.path.join(site, name), "rb").read(),
                  "a client that takes brotli gets the resealed %s (sent as %s)" % (name, encoding))
    finally:
        server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--promoserver", required=True)
    parser.add_argument("--package", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    work = args.work or tempfile.mkdtemp(prefix="usagi-offline-test-")
    os.makedirs(work, exist_ok=True)
    resealed(args, work)
    installed_and_offline(args, work)
    splash_waits(args)
    damaged(args, work)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
