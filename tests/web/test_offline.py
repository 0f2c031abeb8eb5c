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
5. Later resources that do not arrive keep the splash up, without a missing file; once they
   arrive the game goes on.

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page to test.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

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


def new_build(package, site, into, mark):
    """A copy of the site with its page and panel script changed, resealed as another build."""
    shutil.rmtree(into, ignore_errors=True)
    shutil.copytree(site, into)
    for name, text in (("index.html", "<!-- build %s -->\n" % mark), ("panel.js", "\nwindow.usagiBuildMark = '%s';\n" % mark)):
        path = os.path.join(into, name)
        with open(path, "a") as f:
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


def splash_waits(args):
    """The later resources blocked: the splash stays, and goes on once they arrive."""
    server = Server(args.promoserver, args.site, free_port())
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    try:
        page = Page(browser)
        browser.page("Network.setBlockedURLs", urls=["*usagi-rest.*"])
        browser.navigate(server.url + NO_INFO)
        page.wait_dump(lambda d: d["frame"] > 0, "the first frame", 60)
        time.sleep(3.5)  # past the splash's 1.5 s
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
    installed_and_offline(args, work)
    splash_waits(args)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
