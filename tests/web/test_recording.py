#!/usr/bin/env python3
"""A player's session in the page becomes a report that replays on the desktop: headless Chromium
as a phone (touch input, 390 x 844 at 3 pixels a point) plays on a saved meadow served with its
info document and pictures by the promotion server on loopback, opened with ?record.

  test_recording.py --site build-web/site --usagi build/usagi --promoserver build/.../promoserver
                    [--work DIR]

- A session on a phone with a notch, with touches, a shake, feeding up to a level-up, the book and
  its back gesture, and the info document with a picture, saved through the page's own button as a
  download: one archive named with the date, which `usagi --replay FILE` plays headless to the state
  the page was in.
- Each kind of input left out of the recording (as a recorder that lost it would) makes the replay
  say where it parted from the session: the comparison sees what the recording did not keep.
- A session past the recording's bound: the recording ends on a whole frame with its stop line, the
  game goes on, and the replay plays to there and says why it ends.
- The recording is never in the player's storage, and the page sends it nowhere.
- A crafted archive (a path out of its folder, a link) is refused by the replay, naming the member.

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page to test.
"""
import argparse
import base64
import glob
import io
import json
import os
import plistlib
import re
import subprocess
import sys
import tarfile
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from test_page import Server, centre, check, failures, find  # noqa: E402
from test_phone import TAG_BOOK, Phone, book_button, has  # noqa: E402

TAG_FOOD = 5
# A player on the meadow five points of closeness short of the second form, with three cabbages.
SAVE = {"numstart": 3, "tutorialstate": 9, "reviewflg": True, "exp": 95, "currentnum": 3,
        "food2currentnum": 0, "level": 1}
# A player whose rabbit has reached its last form, which turns about as it rolls across the meadow.
ROLLING = dict(SAVE, exp=25000, level=10)
ARCHIVE_NAME = re.compile(r"^usagi-recording-\d{4}-\d\d-\d\d-\d{6}\.tar$")


def replay(usagi, archive, *more):
    run = subprocess.run([usagi, "--replay", archive] + list(more), capture_output=True, text=True, timeout=300)
    dump = None
    for line in reversed(run.stdout.splitlines()):
        if line.startswith("{"):
            dump = json.loads(line)
            break
    return run, dump


def log_line(run, word):
    return [line for line in run.stderr.splitlines() if word in line]


def downloaded(folder, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        done = [p for p in glob.glob(os.path.join(folder, "*")) if not p.endswith(".crdownload")]
        if done:
            return done[0]
        time.sleep(0.1)
    return None


def without(archive, out, kinds):
    """The archive with every line of the session of these kinds left out."""
    with tarfile.open(archive) as src, tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as dst:
        for member in src.getmembers():
            data = src.extractfile(member).read() if member.isfile() else None
            if member.name.endswith("/session.jsonl"):
                kept = [line for line in data.decode().splitlines(True) if json.loads(line)["k"] not in kinds]
                data = "".join(kept).encode()
                member.size = len(data)
            dst.addfile(member, io.BytesIO(data) if data is not None else None)
    return out


def feed(phone, until):
    """Taps cabbages (they hop now and then, so each tap looks afresh) until `until` holds of the dump."""
    for _ in range(20):
        d = phone.dump()
        if until(d):
            return d
        cabbages = find(d, lambda n, p: n["tag"] == TAG_FOOD and n["class"] == "Food")
        if cabbages:
            phone.tap(*centre(cabbages[0][1]))
        time.sleep(0.6)
    return phone.dump()


def session(server, usagi, work):
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads, exist_ok=True)
    archive = None
    try:
        browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=downloads)
        phone = Phone(browser, server.url)
        phone.seed_through_page(server.url + "?frames=1", {"data.plist": plistlib.dumps(SAVE)})
        # The later resources held back for a while: the splash waits for them, and the recording
        # keeps each time the game heard they were still on their way (a replay has them at once).
        browser.page("Network.setBypassServiceWorker", bypass=True)
        browser.page("Network.setBlockedURLs", urls=["*usagi-rest.*"])
        # A phone with a notch and a gesture bar: the display keeps clear of them, in the replay too.
        browser.page("Emulation.setSafeAreaInsetsOverride", insets={"top": 47, "right": 0, "bottom": 34, "left": 0})
        browser.navigate(server.url + "?record")
        browser.wait_for("usagiPanel.shown('late')", 30, "the page to say the resources are late")
        time.sleep(1.5)
        browser.page("Network.setBlockedURLs", urls=[])
        phone.meadow()
        info = phone.wait_dump(lambda d: d["info"]["request"] == "answered" and d["info"]["cached"],
                               "the info document and a picture", 20)
        check(info["info"]["cached"], "the info document and its picture arrived (%s)" % info["info"]["cached"])

        # Touches that feed the rabbit up to its second form.
        fed = feed(phone, lambda d: d["data"]["level"] >= 2)
        check(fed["data"]["level"] >= 2, "feeding brings the rabbit to its second form (exp %s, level %s)"
              % (fed["data"]["exp"], fed["data"]["level"]))
        # The level-up's window, closed by its OK once it has popped up.
        def ok_button(d):
            # Where the engine drew it: a window scaled to fit the screen is scaled about its middle.
            found = [(n["world"], path) for n, box, path in find(d, lambda n, p: n["type"] == "MenuItem" and
                                                                n["frame"] == "ok.png") if n["world"][2] > 1]
            return found[0] if found else None
        # Every window that pops up after it (the form's news, a prompt) is closed by its OK.
        told, began, quiet_since = False, time.time(), time.time()
        while (not told and time.time() - began < 30) or (told and time.time() - quiet_since < 2):
            shown = ok_button(phone.dump())
            if shown and all(n["actions"] == 0 for n in shown[1]):
                told = True
                phone.tap(*centre(shown[0]))
                time.sleep(1)
                quiet_since = time.time()
            if time.time() - began > 60:
                break
            time.sleep(0.2)
        check(told, "the second form is told in a window with an OK")
        # A shake drops carrots.
        carrots = phone.dump()["data"]["food2currentnum"]
        phone.motion(18.0, 14.0, 3.0, count=60, shake=True)
        shaken = phone.wait_dump(lambda d: d["data"]["food2currentnum"] > carrots, "carrots", 5)
        check(shaken["data"]["food2currentnum"] > carrots, "a shake drops carrots")
        # The book, closed by the back gesture.
        button = book_button(phone.dump())
        if check(button is not None, "the meadow shows the book's button"):
            phone.tap(*centre(button))
            try:
                phone.wait_dump(lambda d: has(d, TAG_BOOK), "the book", 5)
            except TimeoutError:
                browser.screenshot(os.path.join(work, "no-book.png"))
                raise
            time.sleep(0.8)
            browser.screenshot(os.path.join(work, "book.png"))
            phone.back()
            phone.wait_dump(lambda d: not has(d, TAG_BOOK), "the book to close", 5)
        time.sleep(1)

        # Saved through the page's own button: a download of one file named with the date.
        control = browser.evaluate("(function(){var r=document.querySelector('[data-control=record]')"
                                   ".getBoundingClientRect();return [r.left+r.width/2,r.top+r.height/2,r.width,r.height];})()")
        check(control[2] * control[3] < 0.02 * 390 * 844,
              "the ?record button is small (%.0f x %.0f points)" % (control[2], control[3]))
        frames_before = browser.evaluate("Module.usagiFrames()")
        browser.touch(control[0], control[1])
        archive = downloaded(downloads)
        if not check(archive is not None and ARCHIVE_NAME.match(os.path.basename(archive)),
                     "the button downloads one archive named with the date (%s)" % archive):
            return None
        page_state = phone.dump()
        check(page_state["frame"] > frames_before and browser.evaluate("usagiPanel.shown('recording-saved')"),
              "the game goes on and the page says the recording was saved")
        with tarfile.open(archive) as tar:
            names = tar.getnames()
        print("      %s: %d bytes, %d files, %d frames" % (os.path.basename(archive), os.path.getsize(archive),
                                                           len(names), page_state["frame"]))

        # Never in the player's storage: IndexedDB holds the save's files only.
        stored = browser.evaluate("""new Promise(function (done) {
          var open = indexedDB.open('/usagi-data');
          open.onsuccess = function () {
            var db = open.result, keys = [];
            var names = Array.from(db.objectStoreNames);
            if (!names.length) { done([]); return; }
            var tx = db.transaction(names, 'readonly');
            names.forEach(function (n) { tx.objectStore(n).getAllKeys().onsuccess = function (e) {
              keys = keys.concat(e.target.result.map(String)); }; });
            tx.oncomplete = function () { done(keys); };
          };
          open.onerror = function () { done(['cannot open']); };
        })""")
        check(stored and not [k for k in stored if "recording" in k or "session" in k],
              "the player's storage holds no recording (%s)" % stored)
        # Sent nowhere: every request of the page went to its own server.
        sent = browser.evaluate("performance.getEntriesByType('resource').map(function(e){return e.name})")
        check(all(u.startswith(server.url) or u.startswith("blob:") or u.startswith("data:") for u in sent),
              "the page sent nothing anywhere but its own server (%s)" % [u for u in sent if not u.startswith(server.url)])
    finally:
        if failures:
            print("      the page's console:\n        " + "\n        ".join(browser.console()[-20:]))
        browser.close()

    # Replayed on the desktop, to the state the page was in when it was saved.
    run, dump = replay(usagi, archive)
    played = log_line(run, "recorded frames played")
    check(run.returncode == 0 and log_line(run, "the end state is the window's own") and not log_line(run, "parted")
          and not log_line(run, "did not ask"),
          "the desktop replays the archive to the page's state, its answers about resources on their way too (%s; %s)"
          % (played, log_line(run, "end state") + log_line(run, "parted") + log_line(run, "did not ask")))
    check(dump is not None and dump["data"]["level"] >= 2 and dump["scene"]["layer"] == "Game",
          "the replay ends on the meadow in the second form (%s)" % (dump and dump["data"]))
    with tarfile.open(archive) as tar:
        lines = [json.loads(line) for line in tar.extractfile(
            [m for m in tar.getmembers() if m.name.endswith("session.jsonl")][0]).read().decode().splitlines()]
    kinds = set(line["k"] for line in lines)
    check({"touch", "accel", "key_down", "key_up", "answer", "pending", "insets", "frame", "check"} <= kinds,
          "the recording holds touches, motion, keys, answers, resources found pending, the notch's insets, frames "
          "and checks (%s)" % sorted(kinds))
    safe = dump and dump["view"]["safe"]
    check(dump is not None and dump["view"]["insets"][0] > 0 and safe[1] + safe[3] < dump["view"]["visible"][1] +
          dump["view"]["visible"][3], "the replay keeps the display clear of the notch (%s)" % (dump and dump["view"]))
    return archive, kinds


def left_out(usagi, archive, kinds, work):
    """Each kind of input the recorder could lose makes the replay part from the session."""
    for kind in sorted(kinds & {"touch", "accel", "key_down", "answer", "pending", "insets"}):
        lost = kind if kind != "key_down" else "key_down key_up"
        broken = without(archive, os.path.join(work, "without-%s.tar" % kind), lost.split())
        run, _ = replay(usagi, broken)
        # Where it parted, from the checks on the way: the end state differing is not enough, since
        # it says nothing of where the session went another way.
        parted = [re.search(r"parted from the session between frame (\d+) and frame (\d+)", line)
                  for line in log_line(run, "parted from the session")]
        check(run.returncode == 0 and len(parted) == 1 and parted[0] and
              int(parted[0].group(1)) < int(parted[0].group(2)),
              "a recording without its %s lines parts from the session, and the replay says where (%s)"
              % (kind, log_line(run, "parted")[:1] or log_line(run, "end state")))


def bounded(server, usagi, work):
    """A recording past its bound ends on its stop line; the game goes on; the replay plays to there,
    agreeing with the session at every check on the way while the last form rolls about."""
    # A small screen, drawn quickly: the bound is reached in frames, not in what they show.
    browser = cdp.Chromium(300, 400, scale=1, mobile=True)
    try:
        phone = Phone(browser, server.url)
        phone.seed_through_page(server.url + "?frames=1", {"data.plist": plistlib.dumps(ROLLING)})
        browser.navigate(server.url + "?record-bound=100000")
        phone.meadow()
        status = json.loads(browser.wait_for(
            "(function(){var s=usagiRecorder.status();return s&&s.stopped?JSON.stringify(s):null;})()", 90,
            "the recording to reach its bound"))
        frames = browser.evaluate("Module.usagiFrames()")
        going = browser.wait_for("Module.usagiFrames() > %d" % (frames + 10), 10, "the game to go on")
        check(status["bytes"] <= status["bound"] and going and
              "full" in status["why"],
              "past its bound the recording stops after frame %d (%d of %d bytes: %s) and the game goes on"
              % (status["frames"], status["bytes"], status["bound"], status["why"]))
        file = browser.evaluate("usagiRecorder.archive().then(function(f){var s='';for(var i=0;i<f.bytes.length;i++)"
                                "s+=String.fromCharCode(f.bytes[i]);return btoa(s);})")
    finally:
        browser.close()
    archive = os.path.join(work, "bounded.tar")
    with open(archive, "wb") as f:
        f.write(base64.b64decode(file))
    run, dump = replay(usagi, archive)
    check(run.returncode == 0 and log_line(run, "%d of %d recorded frames played" % (status["frames"], status["frames"]))
          and log_line(run, "the recording stopped after frame %d" % status["frames"]) and not log_line(run, "parted"),
          "the bounded recording replays to its stop line and says why (%s)"
          % (log_line(run, "played") + log_line(run, "stopped after")))
    check(dump is not None and dump["frame"] == status["frames"], "the replay ends at the recording's last frame")


def crafted(usagi, archive, work):
    """A crafted archive is refused whole, naming the member, and nothing of it is unpacked outside."""
    cases = (("a path with ..", lambda t, top: t.addfile(tarfile.TarInfo(top + "/../escaped"), io.BytesIO(b"")),
              "has a path out of the recording's folder"),
             ("a link", lambda t, top: t.addfile(link(top + "/end.json", "/etc/passwd")), "is a link"))
    for what, add, message in cases:
        out = os.path.join(work, "crafted.tar")
        with tarfile.open(archive) as src, tarfile.open(out, "w", format=tarfile.USTAR_FORMAT) as dst:
            top = src.getnames()[0].split("/")[0]
            for member in src.getmembers():
                if not member.name.endswith("end.json"):
                    dst.addfile(member, src.extractfile(member) if member.isfile() else None)
            add(dst, top)
        run, _ = replay(usagi, out)
        check(run.returncode == 1 and message in run.stderr and not os.path.exists(os.path.join(work, "escaped")),
              "a crafted archive (%s) is refused: %s" % (what, run.stderr.strip().splitlines()[-1:]))


def link(name, target):
    info = tarfile.TarInfo(name)
    info.type = tarfile.SYMTYPE
    info.linkname = target
    return info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--usagi", required=True)
    parser.add_argument("--promoserver", required=True)
    parser.add_argument("--work")
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    work = args.work or tempfile.mkdtemp(prefix="usagi-recording-test-")
    os.makedirs(work, exist_ok=True)
    for old in glob.glob(os.path.join(work, "downloads", "*")):
        os.remove(old)
    server = Server(args.promoserver, args.site)
    try:
        played = session(server, args.usagi, work)
        if played:
            left_out(args.usagi, played[0], played[1], work)
            crafted(args.usagi, played[0], work)
        bounded(server, args.usagi, work)
    finally:
        server.close()
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
