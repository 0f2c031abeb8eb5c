#!/usr/bin/env python3
"""What recording every session costs a player on the page, measured on this machine in one run:

- the time the game's steps take a frame on the meadow in headless Chromium (390 x 844 points at 3
  pixels a point, WebGL through SwiftShader, frames of 1/60 s from a fixed clock) with the motion
  sensor read 60 times a second, recorded as every player's session is, against the same page
  opened with ?unrecorded; the two alternate, run for run, and the ratio is of their medians;
- what the recording grows by a minute of such play, and how long the 8 MiB the page keeps last;
- how long the desktop takes to replay the recorded run (`usagi --replay` on its archive), against
  the time the run took on the page.

  python3 bench/web_recording.py [--site build-web/site] [--build build] [--runs 3] [--frames 900]
"""
import argparse
import base64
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

EPOCH = 1_900_000_000
# The meadow of bench_game_frame and web_page.py: eight cabbages, thirty carrots.
MEADOW = {"numstart": 3, "tutorialstate": 9, "currentnum": 8, "food2currentnum": 30, "exp": 1000,
          "round": 1, "lastspawntime": EPOCH + 3600}
NO_INFO = "info=http://127.0.0.1:1/usagi/info.php"
BOUND = 8 * 1024 * 1024
# A phone lying still in a hand: gravity mostly on z, a little noise, as the browser reports it.
MOTION = """(function () {
  var i = 0;
  window.usagiBenchMotion = setInterval(function () {
    i++;
    Module._usagi_web_motion(0.3 * Math.sin(i / 7), 0.2 * Math.cos(i / 5), 9.81);
  }, 1000 / 60);
  return true;
})()"""
MARK = "[Module.usagiFrames(), Module.usagiStepMs(), performance.now()]"


def one_run(server, recorded, frames):
    """Milliseconds a step over `frames` frames, and for a recorded run its status and archive."""
    browser = cdp.Chromium(390, 844, scale=3, mobile=True)
    try:
        page = Page(browser)
        page.seed_through_page(server.url + "?frames=1&" + NO_INFO, {"data.plist": plistlib.dumps(MEADOW)}, 120)
        browser.navigate(server.url + "?epoch=%d&%s%s" % (EPOCH, NO_INFO, "" if recorded else "&unrecorded"))
        page.wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"], "the meadow", 60)
        browser.evaluate(MOTION)
        time.sleep(1)
        f0, s0, t0 = browser.evaluate(MARK)
        browser.wait_for("Module.usagiFrames() >= %d" % (f0 + frames), 300)
        f1, s1, t1 = browser.evaluate(MARK)
        step = (s1 - s0) / (f1 - f0)
        status = browser.evaluate("usagiRecorder.status()")
        if not status or status["recording"] != recorded or status["stopped"]:
            raise RuntimeError("the page was to be %s, and says %s" % ("recorded" if recorded else "unrecorded", status))
        archive = None
        if recorded:
            browser.evaluate("clearInterval(window.usagiBenchMotion)")
            archive = base64.b64decode(browser.evaluate(
                "usagiRecorder.archive().then(function(f){var s='';for(var i=0;i<f.bytes.length;i++)"
                "s+=String.fromCharCode(f.bytes[i]);return btoa(s);})", timeout=120))
        return step, (t1 - t0) / (f1 - f0), status, archive
    finally:
        browser.close()


def replay_seconds(usagi, archive):
    with tempfile.NamedTemporaryFile(suffix=".tar") as f:
        f.write(archive)
        f.flush()
        began = time.perf_counter()
        run = subprocess.run([usagi, "--replay", f.name], capture_output=True, text=True, timeout=600)
        seconds = time.perf_counter() - began
    if run.returncode != 0:
        raise RuntimeError("the replay failed: %s" % run.stderr[-500:])
    played = [line for line in run.stderr.splitlines() if "recorded frames played" in line]
    return seconds, played[-1].split("replay: ")[-1] if played else "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", default="build-web/site")
    parser.add_argument("--build", default="build")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--frames", type=int, default=900)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 1
    promoserver = os.path.join(args.build, "tools", "promoserver", "promoserver")
    usagi = os.path.join(args.build, "usagi")

    print("machine load (1, 5, 15 min): %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    server = Server(promoserver, args.site)
    steps = {True: [], False: []}
    last = None
    try:
        for _ in range(args.runs):
            for recorded in (False, True):
                step, frame_ms, status, archive = one_run(server, recorded, args.frames)
                steps[recorded].append(step)
                print("  %-10s %.3f ms a step (a frame every %.1f ms)" % ("recorded" if recorded else "unrecorded",
                                                                         step, frame_ms), flush=True)
                if recorded:
                    last = (status, archive, frame_ms)
    finally:
        server.close()
    on, off = statistics.median(steps[True]), statistics.median(steps[False])
    print("recording's cost, %d frames of the meadow at 390 x 844 x 3 with motion at 60 readings a second "
          "(median of %d, alternating): recorded %.3f ms a step, unrecorded %.3f ms; recorded / unrecorded = %.2f "
          "(%+.3f ms, %.1f %% of a 16.7 ms frame)" % (args.frames, args.runs, on, off, on / off, on - off,
                                                      100 * (on - off) / (1000 / 60)))
    status, archive, frame_ms = last
    # The sensor's readings come by the second and the frames' lines by the frame: a minute is one
    # of the page's own, at the pace its frames came.
    session = status["frames"] * frame_ms / 1000
    per_minute = status["bytes"] / session * 60
    print("the recording: %d bytes after %d frames in about %.0f s (%.0f kB a minute of play; the %d MiB bound "
          "holds %.0f minutes); its archive %d bytes"
          % (status["bytes"], status["frames"], session, per_minute / 1000, BOUND >> 20, BOUND / per_minute,
             len(archive)))
    seconds, played = replay_seconds(usagi, archive)
    print("replayed on the desktop in %.2f s (%s), against about %.0f s of play on the page: replay / play = %.3f"
          % (seconds, played, session, seconds / session))
    return 0


if __name__ == "__main__":
    sys.exit(main())
