#!/usr/bin/env python3
"""The page's storage in headless Chromium under hostile conditions: a full quota, two tabs of one
profile, a damaged save put into the store before the page loads, IndexedDB missing, failing or
never answering, a stranger's info address, and the write-through's own queue. After each case the
page is reloaded and the stored progress must be the newest state the page reported as saved.

  test_storage.py --site build-web/site --promoserver build/.../promoserver [--only NAME]

Exit status 0 when all holds, 1 on a failure, 77 (skipped) when there is no page to test.
"""
import argparse
import http.server
import json
import os
import plistlib
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
from test_page import TAG_FOOD, LoopbackServer, Page, Server, centre, check, failures, find, free_port  # noqa: E402

DATA = "/usagi-data"


class Stranger(LoopbackServer):
    """Someone else's info server on another loopback port, with pictures of its own; it counts
    every request."""

    def __init__(self):
        self.hits = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_OPTIONS(self):
                outer.hits.append(self.path)
                self.send_response(204)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()

            def do_GET(self):
                outer.hits.append(self.path)
                base = "http://127.0.0.1:%d" % self.server.server_address[1]
                body = json.dumps({"yarbad": [{"imageurl1": base + "/x/theirs_1.png", "imageurl2": base + "/x/theirs_2.png",
                                               "iosurl": base, "iosurlschemes": "jp.example.stranger"}]}).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        super().__init__(Handler)
        self.info = self.base + "/usagi/info.php"


def save_file(**fields):
    """A save of a player past the tutorial, who has answered the review question."""
    data = {"numstart": 4, "tutorialstate": 9, "reviewflg": True, "exp": 40, "round": 1, "currentnum": 3,
            "food2currentnum": 0, "lastspawntime": int(time.time()), "lastpattime": int(time.time())}
    data.update(fields)
    return plistlib.dumps(data, fmt=plistlib.FMT_XML)


def file_record(content):
    return {"mode": 0o100644, "contents": list(content)}


# The store as the page keeps it, written and read from a document of the page's origin.
SEED_JS = """(function (records) { return new Promise(function (resolve, reject) {
  var r = indexedDB.open('/usagi-data', 21);
  r.onupgradeneeded = function () {
    var st = r.result.objectStoreNames.contains('FILE_DATA') ? r.transaction.objectStore('FILE_DATA')
                                                             : r.result.createObjectStore('FILE_DATA');
    if (!st.indexNames.contains('timestamp')) st.createIndex('timestamp', 'timestamp', {unique: false});
  };
  r.onerror = function () { reject(String(r.error)); };
  r.onsuccess = function () {
    var db = r.result, tx = db.transaction(['FILE_DATA'], 'readwrite'), st = tx.objectStore('FILE_DATA');
    records.forEach(function (e) {
      var v = e[1];
      if (v && v.contents) v = {timestamp: new Date(), mode: v.mode, contents: new Uint8Array(v.contents)};
      st.put(v, e[0]);
    });
    tx.oncomplete = function () { db.close(); resolve(true); };
    tx.onabort = function () { reject(String(tx.error)); };
  };
}); })(%s)"""

READ_JS = """new Promise(function (resolve, reject) {
  var r = indexedDB.open('/usagi-data', 21);
  r.onupgradeneeded = function () { r.result.createObjectStore('FILE_DATA'); };
  r.onerror = function () { reject(String(r.error)); };
  r.onsuccess = function () {
    var db = r.result, out = {};
    var tx = db.transaction(['FILE_DATA'], 'readonly'), c = tx.objectStore('FILE_DATA').openCursor();
    c.onsuccess = function () {
      var k = c.result;
      if (!k) return;
      var v = k.value;
      out[k.key] = v && v.contents ? Array.from(v.contents) : v && typeof v.mode === 'number' ? 'dir' : JSON.stringify(v);
      k.continue();
    };
    tx.oncomplete = function () { db.close(); resolve(out); };
  };
})"""


class Game(Page):
    """One browser (one profile) of the game, with its store."""

    def __init__(self, base, **browser_args):
        super().__init__(cdp.Chromium(600, 800, **browser_args))
        self.base = base

    def close(self):
        if failures:
            print("      the page's console:\n        " + "\n        ".join(self.b.console()[-25:]))
        self.b.close()

    def plain_document(self):
        """A document of the game's origin that is not the game (one of the page's own files)."""
        url = self.base + "usagi/info.php"
        self.b.navigate(url)
        self.b.wait_for("location.href === %s && document.readyState === 'complete'" % json.dumps(url), 10)

    def seed(self, records):
        """Puts records into the store from a page of the game's origin that is not the game."""
        self.plain_document()
        self.b.evaluate(SEED_JS % json.dumps(records))

    def stored(self):
        """The store, read from a page of the game's origin: file name -> bytes (or 'dir'/the record)."""
        self.plain_document()
        out = self.b.evaluate(READ_JS)
        return {k[len(DATA) + 1:] if k.startswith(DATA + "/") else k: bytes(v) if isinstance(v, list) else v
                for k, v in out.items()}

    def open(self, query=""):
        """Opens the game, and waits until the document that was there has gone."""
        try:
            self.b.evaluate("window.usagiTestOldPage = true")
        except RuntimeError:
            pass
        self.b.navigate(self.base + query)
        self.b.wait_for("!window.usagiTestOldPage", 15, "the page to load")

    def stored_here(self):
        """The store as `stored` reads it, from the game's own page (which stays)."""
        out = self.b.evaluate(READ_JS)
        return {k[len(DATA) + 1:] if k.startswith(DATA + "/") else k: bytes(v) if isinstance(v, list) else v
                for k, v in out.items()}

    def settled(self, timeout=15):
        self.b.wait_for("Module.usagiStorage.loaded && !Module.usagiStorage.running && !Module.usagiStorage.pending",
                        timeout, "the writes to settle: %s" % self.storage())

    def storage(self):
        return self.b.evaluate("Module.usagiStorage && JSON.parse(JSON.stringify(Module.usagiStorage))")

    def started(self, timeout=40):
        """Waits for the game's first scenes; the dump."""
        self.b.wait_for("Module.usagiFrames && Module.usagiFrames() > 5", timeout, "the game to start")
        return self.dump()

    def meadow(self, timeout=40):
        return self.wait_dump(lambda d: d["scene"]["layer"] == "Game" and not d["scene"]["transition"],
                              "the meadow", timeout)

    def skip_opening(self, timeout=40):
        """A fresh game: the opening's SKIP, then the meadow (which saves)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            d = self.dump()
            if d["scene"]["layer"] == "Game":
                return self.meadow()
            if d["scene"]["layer"] == "Opening" and not d["scene"]["transition"]:
                for n, box, path in find(d, lambda n, p: n["class"] == "MenuItemLabel" and n["text"] == "SKIP"):
                    self.tap(*centre(box))
                    time.sleep(0.5)
                    break
            time.sleep(0.2)
        raise TimeoutError("no meadow after the opening")

    def carrot(self):
        """Shakes down one carrot (Space); the saved fields once it is counted."""
        before = self.dump()["data"]["food2currentnum"]
        for _ in range(3):
            self.b.key(" ", "Space", 32)
            deadline = time.time() + 3
            while time.time() < deadline:
                d = self.dump()
                if d["data"]["food2currentnum"] > before:
                    return d["data"]
                time.sleep(0.1)
        raise TimeoutError("no carrot fell")

    def saved(self, timeout=20):
        """Waits until the page reports the game's own files stored as they are now; the saved fields."""
        self.b.wait_for("(function(){var s=Module.usagiStorage;return s.changes>0&&s.saved===s.changes&&!s.running;})()",
                        timeout, "the save to be reported stored: %s" % self.storage())
        return self.dump()["data"]

    def panel(self, name):
        return self.b.evaluate("(function(){var p=document.querySelector('[data-panel=%s]');"
                               "return p ? p.textContent : null;})()" % name)

    def reload_and_compare(self, saved, what, query=""):
        """The page opened again: the progress is what was reported saved (and one more start)."""
        self.open(query)
        again = self.started()
        for key in ("food2currentnum", "exp", "tutorialstate"):
            check(again["data"][key] == saved[key],
                  "%s: after a reload %s is %s (reported saved: %s)" % (what, key, again["data"][key], saved[key]))
        # The meadow counts a start; a game still in its opening has not yet.
        check(again["data"]["numstart"] in (saved["numstart"], saved["numstart"] + 1),
              "%s: after a reload the starts go on from %s (%s)" % (what, saved["numstart"], again["data"]["numstart"]))
        return again


SEEDED = [[DATA + "/data.plist", file_record(save_file())]]


# Writes that fail as a full quota fails them (the transaction aborted), or never finish, while the
# test says so.
PLANT_WRITE_FAULTS = """(function () {
  var transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (names, mode) {
    if (mode === 'readwrite' && window.usagiTestStall) {
      return {objectStore: function () { return {put: function () {}, delete: function () {}}; }, abort: function () {}};
    }
    var tx = transaction.apply(this, arguments);
    // Before the task ends, so that no write is quick enough to complete first.
    if (mode === 'readwrite' && window.usagiTestAbort) Promise.resolve().then(function () { tx.abort(); });
    return tx;
  };
})();"""


def case_full_quota(server):
    game = Game(server.url)
    try:
        # (Set before the origin's storage is first opened: Chromium keeps the quota it opened with.)
        origin = server.url.rstrip("/")
        game.plain_document()
        game.b.page("Storage.overrideQuotaForOrigin", origin=origin, quotaSize=30000)
        game.seed(SEEDED + [[DATA + "/old_1.png", file_record(os.urandom(9000))]])
        game.b.before_load(PLANT_WRITE_FAULTS)
        game.open()
        game.meadow()
        # The info document's two pictures (about 38 KB) would not fit: the save must all the same.
        deadline = time.time() + 15
        d = game.dump()
        while time.time() < deadline and len(d["info"]["cached"]) < 2:
            time.sleep(0.3)
            d = game.dump()
        check(len(d["info"]["cached"]) == 2, "the promotion pictures arrived (%s)" % d["info"]["cached"])
        game.carrot()
        game.carrot()
        saved = game.saved()
        s = game.storage()
        check(s["failures"] == 0 and s["lastError"] is None, "under a 30,000-byte quota the save is written (%s)" % s)
        d = game.dump()
        check(isinstance(d["storage"]["quota"], int) and isinstance(d["storage"]["usage"], int) and
              d["storage"]["owner"] is True and isinstance(d["storage"]["persisted"], bool) and
              d["storage"]["last_error"] is None, "the dump tells the storage: %s" % d["storage"])

        # Writes aborted as by a full quota: logged, told once, tried again, never stuck.
        game.b.evaluate("window.usagiTestAbort = true")
        game.carrot()
        game.b.wait_for("Module.usagiStorage.failures > 0", 10, "the write to fail")
        told = game.panel("storage")
        check(told is not None and "保存できませんでした" in told, "the player is told that progress is not kept (%s)" % told)
        s = game.storage()
        check(not s["running"] and s["pending"] and "AbortError" in (s["lastError"] or ""),
              "a failed write leaves the queue waiting to try again, not stuck (%s)" % s)
        check(any("trying again" in line for line in game.b.console()), "the failure is logged")
        game.b.evaluate("usagiPanel.hide('storage')")
        game.carrot()
        game.b.wait_for("Module.usagiStorage.failures > 1", 10, "the next write to fail")
        check(game.panel("storage") is None, "the player is told once, not at each failed write")
        # A write that never finishes is given up and tried again; saves made meanwhile are not held back.
        game.b.evaluate("window.usagiTestAbort = false; window.usagiTestStall = true")
        failures = game.storage()["failures"]
        game.carrot()
        game.b.wait_for("Module.usagiStorage.failures > %d" % failures, 15, "the stalled write to be given up")
        check("did not finish" in (game.storage()["lastError"] or ""), "a stalled write is an error (%s)" %
              game.storage()["lastError"])
        lost = game.carrot()
        # Writes succeed again: the next try, without another save, writes the newest state.
        game.b.evaluate("window.usagiTestStall = false")
        saved = game.saved(40)
        check(saved["food2currentnum"] == lost["food2currentnum"], "once writes succeed the newest state is written")
        check(game.storage()["lastError"] is None, "a write that succeeds clears the error")
        store = game.stored()
        check(not any(n.endswith(".png") for n in store),
              "no picture is stored, and an earlier version's stored picture is gone (%s)" % sorted(store))
        game.reload_and_compare(saved, "full quota")
    finally:
        game.close()


def case_two_tabs(server, locks):
    what = "two tabs" + ("" if locks else " without Web Locks")
    game = Game(server.url)
    try:
        game.seed(SEEDED)
        first = game.b.session
        if not locks:
            game.b.before_load("delete Navigator.prototype.locks;")
        game.open()
        game.meadow()
        check(game.storage()["owner"] is True and game.b.evaluate("!!navigator.locks") == locks,
              "%s: the first tab owns the save" % what)
        second = game.b.open_target(600, 800, new_window=True)
        if not locks:
            game.b.before_load("delete Navigator.prototype.locks;")
        game.open()
        told = game.b.wait_for("(function(){var p=document.querySelector('[data-panel=owner]');return p&&p.textContent;})()",
                               20, "the second tab to say the game is open elsewhere")
        check("ほかのタブ" in told, "%s: the second tab says the game is open elsewhere (%s)" % (what, told))
        time.sleep(1)
        check(game.b.evaluate("Module.usagiFrames ? Module.usagiFrames() : 0") == 0 and not game.storage()["owner"],
              "%s: the second tab's game does not start" % what)
        game.b.use(first)
        game.carrot()
        before = game.saved()
        frames = game.b.evaluate("Module.usagiFrames()")
        game.b.use(second)
        game.b.evaluate("document.querySelector('[data-panel=owner] button').click()")
        taken = game.meadow()
        check(taken["data"]["food2currentnum"] == before["food2currentnum"] and
              taken["data"]["numstart"] == before["numstart"] + 1,
              "%s: the tab that takes over plays on from the first tab's newest state" % what)
        check(taken["storage"]["owner"] is True, "%s: and owns the save" % what)
        game.b.use(first)
        stopped = game.b.evaluate("Module.usagiFrames()")
        time.sleep(0.5)
        check(game.b.evaluate("Module.usagiFrames()") == stopped and stopped >= frames,
              "%s: the first tab's game has stopped" % what)
        gave = game.panel("owner")
        check(gave is not None and "ほかのタブ" in gave and not game.storage()["owner"],
              "%s: the first tab says the game goes on elsewhere (%s)" % (what, gave))
        game.b.key(" ", "Space", 32)
        game.b.use(second)
        game.carrot()
        saved = game.saved()
        # The first tab takes the game back: it starts again from what the second one wrote.
        game.b.use(first)
        game.b.evaluate("window.usagiTestOldPage = true; document.querySelector('[data-panel=owner] button').click()")
        game.b.wait_for("!window.usagiTestOldPage", 15, "the first tab to load the page again")
        back = game.meadow()
        check(back["data"]["food2currentnum"] == saved["food2currentnum"] and back["storage"]["owner"] is True,
              "%s: the first tab takes the game back from the second one's newest state (%s of %s, %s)"
              % (what, back["data"]["food2currentnum"], saved["food2currentnum"], back["storage"]))
        game.b.use(second)
        gave = game.b.wait_for("(function(){var p=document.querySelector('[data-panel=owner]');return p&&p.textContent;})()",
                               15, "the second tab to give the game back")
        check("続けています" in gave and not game.storage()["owner"], "%s: and the second tab gives it up" % what)
        game.b.use(first)
        saved = game.carrot()
        saved = game.saved()
        time.sleep(1)
        game.reload_and_compare(saved, what)
    finally:
        game.close()


def case_damaged_save(server):
    for name, content in (("garbage", b"\x00\xffnot a property list"), ("empty", b"")):
        game = Game(server.url)
        try:
            game.seed([[DATA + "/data.plist", file_record(content)],
                       # A record no file system wrote: named in the log, never a reason to give up.
                       [DATA + "/junk", "hello"]])
            game.open()
            game.started()
            game.skip_opening()
            saved = game.saved()
            d = game.dump()
            logged = [line for line in d["log"] if "unreadable" in line]
            check(any("starts afresh" in line for line in logged),
                  "%s save: the log says it is unreadable at load (%s)" % (name, logged))
            console = game.b.console()
            check(any("ignored the stored record" in line and "junk" in line for line in console) and
                  not any("will not be kept" in line for line in console),
                  "%s save: a junk record is named, and progress is kept" % name)
            store = game.stored()
            check(store.get("data.plist.unreadable") == content,
                  "%s save: it is kept aside in the store (%s)" % (name, sorted(store)))
            check(plistlib.loads(store["data.plist"])["numstart"] == 1, "%s save: a fresh save beside it" % name)
            game.reload_and_compare(saved, "%s save" % name)
        finally:
            game.close()


# Storage that is not there: a script run before the page's own.
NO_STORAGE = {
    "missing": "Object.defineProperty(window, 'indexedDB', {value: undefined, configurable: true});",
    "failing": "IDBFactory.prototype.open = function () { var r = {}; setTimeout(function () {"
               " r.error = new DOMException('planted', 'UnknownError');"
               " if (r.onerror) r.onerror({target: r, type: 'error', preventDefault: function () {}}); }, 50);"
               " return r; };",
    "silent": "IDBFactory.prototype.open = function () { return {}; };",
}


def case_no_storage(server):
    game = Game(server.url)
    try:
        game.seed(SEEDED)
        for name, script in NO_STORAGE.items():
            ident = game.b.before_load(script)
            errors_before = len([e for e in game.b.events if e.get("method") == "Runtime.exceptionThrown"])
            opened = time.time()
            game.open()
            d = game.started(30)
            waited = time.time() - opened
            told = game.b.wait_for("(function(){var p=document.querySelector('[data-panel=storage]');"
                                   "return p&&p.textContent;})()", 5, "the message")
            check("残りません" in told, "storage %s: the game starts in %.1f s and says progress will not be kept"
                  % (name, waited))
            thrown = [e for e in game.b.events if e.get("method") == "Runtime.exceptionThrown"][errors_before:]
            check(not thrown, "storage %s: nothing is thrown (%s)" % (name, thrown[:1]))
            check(d["storage"]["last_error"] is not None and game.storage()["available"] is False,
                  "storage %s: the dump says why (%s)" % (name, d["storage"]["last_error"]))
            game.b.key(" ", "Space", 32)
            time.sleep(0.5)
            game.b.page("Page.removeScriptToEvaluateOnNewDocument", identifier=ident)
        # Nothing was written over what is stored.
        saved = plistlib.loads(game.stored()["data.plist"])
        check(saved["numstart"] == 4, "a page without storage wrote nothing over the stored save (%s)" % saved["numstart"])
        game.reload_and_compare(saved, "no storage")
    finally:
        game.close()


def case_stranger_info(server):
    stranger = Stranger()
    host = "game.example"
    base = "http://%s:%d/" % (host, server.port)
    game = Game(base, extra_args=["--host-resolver-rules=MAP %s 127.0.0.1" % host])
    try:
        # A picture cached from an earlier document that the current one no longer names.
        game.seed(SEEDED + [[DATA + "/stale.png", file_record(b"\x89PNG stale")]])
        game.open("?info=" + stranger.info)
        game.meadow()
        deadline = time.time() + 20
        d = game.dump()
        while time.time() < deadline and d["info"]["request"] in (None, "pending"):
            time.sleep(0.3)
            d = game.dump()
        check(d["info"]["request"] == "answered" and not stranger.hits,
              "a page not served from a loopback address ignores ?info= and asks its own server (%s, %s)"
              % (d["info"]["request"], stranger.hits))
        check(d["info"]["chosen"] >= 0 and not any("theirs" in n for n in d["info"]["cached"]),
              "its promotion is its own server's (%s)" % d["info"]["cached"])
        saved = game.saved()
        time.sleep(1)
        game.b.wait_for("!Module.usagiStorage.running && !Module.usagiStorage.pending", 15)
        memory = game.b.evaluate("FS.readdir('/usagi-data').filter(function(n){return /\\.png$/.test(n);})")
        check(sorted(memory) == sorted(d["info"]["cached"]),
              "the picture cache holds only the pictures the document names (%s)" % sorted(memory))
        store = game.stored()
        check(not any(n.endswith(".png") for n in store), "and no picture is stored (%s)" % sorted(store))
        game.reload_and_compare(saved, "stranger's info address", "?info=" + stranger.info)
        check(not stranger.hits, "the stranger's server is never asked (%s)" % stranger.hits)
        # On a loopback page the same address is taken: that is what it is for.
        game.b.navigate(server.url + "?info=" + stranger.info)
        game.started()
        game.b.wait_for("Module.usagiDump().info.request === 'answered'", 20)
        check(any(h.startswith("/usagi/info.php") for h in stranger.hits),
              "a page served from a loopback address takes ?info= (%s)" % stranger.hits)
    finally:
        game.close()
        stranger.close()


# Counts the page's IndexedDB transactions, and can hold the next write back for a while.
COUNT_WRITES = """(function () {
  window.usagiTestWrites = 0;
  var transaction = IDBDatabase.prototype.transaction;
  IDBDatabase.prototype.transaction = function (names, mode) {
    if (mode === 'readwrite') window.usagiTestWrites++;
    return transaction.apply(this, arguments);
  };
})();"""

# A file the game commits, as the engine does: a temporary file renamed over the old one.
COMMIT_JS = ("(function(name, text){var t='/usagi-data/.'+name+'.tmp';FS.writeFile(t, text);"
             "FS.rename(t, '/usagi-data/'+name);})")


def case_write_queue(server):
    game = Game(server.url)
    try:
        game.seed(SEEDED)
        game.b.before_load(COUNT_WRITES)
        game.open("?frames=10")
        game.started()
        game.b.wait_for("!Module.usagiStorage.running && !Module.usagiStorage.pending", 15)
        writes = game.b.evaluate("window.usagiTestWrites")
        # One change starts a write; a second one made while it runs must be written after it.
        during = game.b.evaluate("""new Promise(function (resolve) {
          var commit = %s;
          commit('notes.txt', 'first');
          (function wait() {
            if (!Module.usagiStorage.running) return setTimeout(wait, 0);
            commit('notes.txt', 'second');
            commit('other.txt', 'other');
            resolve(Module.usagiStorage.running);
          })();
        })""" % COMMIT_JS)
        check(during is True, "the second change is made while the first write runs")
        game.b.wait_for("!Module.usagiStorage.running && !Module.usagiStorage.pending", 15)
        settled = game.b.evaluate("window.usagiTestWrites")
        time.sleep(1.5)
        s = game.storage()
        check(game.b.evaluate("window.usagiTestWrites") == settled and not s["running"] and not s["pending"],
              "the write queue stops when there is nothing left (%d writes, then none)" % (settled - writes))
        check(settled - writes == 2, "the two changes took two writes (%d)" % (settled - writes))
        store = game.stored()
        check(store.get("notes.txt") == b"second" and store.get("other.txt") == b"other",
              "a change made while a write runs is written too (%s)" % store.get("notes.txt"))
    finally:
        game.close()


# Stored keys that do not name a plain path inside the data directory, each with the file the file
# system would have written for it: none may be read, and none may be written back or removed.
OUTSIDE_KEYS = [
    (DATA + "/../Resources/exp.plist", "/Resources/exp.plist"),
    (DATA + "/../x", "/x"),
    (DATA + "/sub/../../y", "/y"),
    (DATA + "/./z", DATA + "/z"),
    (DATA + "//w", DATA + "/w"),
    (DATA + "/v/", DATA + "/v"),
    (DATA + "/..", "/"),
    ("/usagi-database/u", "/usagi-database/u"),
    ("/usagi-data-x", "/usagi-data-x"),
]

FS_FILE_JS = ("(function(p){try{var s=FS.stat(p);return FS.isFile(s.mode)?Array.from(FS.readFile(p)):'not a file';}"
              "catch(e){return null;}})(%s)")


def case_stored_paths(server):
    game = Game(server.url)
    try:
        planted = plistlib.dumps({"exp": [1, 2, 3]}, fmt=plistlib.FMT_XML)
        records = SEEDED + [[key, file_record(planted)] for key, _ in OUTSIDE_KEYS] + [
            [DATA + "/notes", {"mode": 0o40755}], [DATA + "/notes/n.txt", file_record(b"kept")]]
        game.seed(records)
        game.open()
        game.meadow()
        console = game.b.console()
        for key, resolved in OUTSIDE_KEYS:
            named = any("ignored the stored record" in line and json.dumps(key) in line for line in console)
            there = game.b.evaluate(FS_FILE_JS % json.dumps(resolved))
            read = isinstance(there, list) and bytes(there) == planted
            check(named and not read, "the stored key %s is named in the log (%s) and not read (%s is %s)"
                  % (key, named, resolved, "the planted file" if read else "absent" if there is None else "not it"))
        check(bytes(game.b.evaluate(FS_FILE_JS % json.dumps(DATA + "/notes/n.txt")) or []) == b"kept",
              "a plain path in a directory of the data directory is read")
        game.carrot()
        game.saved()
        out = game.b.evaluate("(function(){var o=[];['/x','/y','/usagi-data-x','/Resources'].forEach(function(p){"
                              "if(FS.analyzePath(p).exists&&p!=='/Resources')o.push(p);});return o;})()")
        check(out == [], "no file was made outside the data directory (%s)" % out)
        store = game.stored()
        kept = [key for key, _ in OUTSIDE_KEYS
                if store.get(key[len(DATA) + 1:] if key.startswith(DATA + "/") else key) == planted]
        check(len(kept) == len(OUTSIDE_KEYS),
              "the refused records are never written back nor removed (%d of %d as they were)" % (len(kept), len(OUTSIDE_KEYS)))
    finally:
        game.close()


# A browser that does not say when it closes the database: it is found closed at the next write.
NO_CLOSE_EVENT = ("Object.defineProperty(IDBDatabase.prototype, 'onclose', "
                  "{configurable: true, get: function () { return null; }, set: function () {}});")


def case_cleared(server):
    for name, script in (("close event", None), ("no close event", NO_CLOSE_EVENT)):
        game = Game(server.url)
        try:
            game.seed(SEEDED)
            if script:
                game.b.before_load(script)
            game.open()
            game.meadow()
            game.carrot()
            saved = game.saved()
            game.b.page("Storage.clearDataForOrigin", origin=server.url.rstrip("/"), storageTypes="all")
            if script:
                # Nothing tells this page until it writes.
                time.sleep(1)
                saved = game.carrot()
            game.b.wait_for("Module.usagiStorage.reopened > 0", 15, "%s: the database to be opened again" % name)
            saved = game.saved()
            game.settled()
            memory = game.b.evaluate("Array.from(FS.readFile('/usagi-data/data.plist'))")
            check(game.stored_here().get("data.plist") == bytes(memory),
                  "%s: the save is in the store again before any later save" % name)
            s = game.storage()
            told = game.panel("storage") or ""
            check(s["lastError"] is None and "消されていた" in told and "保存し直しました" in told and "足りない" not in told,
                  "%s: cleared storage is opened again, the whole state written back, and the player told so (%s, %s)"
                  % (name, told.replace("\n", ""), s["lastError"]))
            later = game.carrot()
            saved = game.saved()
            check(saved["food2currentnum"] == later["food2currentnum"], "%s: later saves are written too" % name)
            game.reload_and_compare(saved, "cleared storage (%s)" % name)
        finally:
            game.close()


# The browser's clock moved: Date.now() and new Date() run `window.usagiTestClock` seconds ahead.
SHIFT_CLOCK = """(function () {
  var RealDate = Date, realNow = Date.now;
  var target = Number(new URLSearchParams(location.search).get('clock'));
  var offset = target ? target * 1000 - realNow.call(RealDate) : 0;
  function now() { return realNow.call(RealDate) + offset; }
  function Shifted() {
    if (!(this instanceof Shifted)) return new RealDate(now()).toString();
    var args = [null].concat(Array.prototype.slice.call(arguments));
    return arguments.length ? new (Function.prototype.bind.apply(RealDate, args))() : new RealDate(now());
  }
  Shifted.prototype = RealDate.prototype;
  Shifted.now = now;
  Shifted.UTC = RealDate.UTC;
  Shifted.parse = RealDate.parse;
  window.Date = Shifted;
})();"""

CLOCKS = [
    ("2038-01-20", 2147558400),
    ("2106-02-07, past 2^32 s", 4294972800),
    ("2125-12-24", 4922289600),
]


# What the page's C library reads of the clock, dates and file times (usagi_web_clock), with the
# browser's clock read just before and after; `stamp` is given to a file with utimensat.
C_CLOCK_JS = """(function (stamp) {
  var before = Date.now() / 1000;
  var c = JSON.parse(UTF8ToString(Module._usagi_web_clock(stamp)));
  c.before = before;
  c.after = Date.now() / 1000;
  function fields(t, utc) {
    var d = new Date(t * 1000), g = function (n) { return d[(utc ? 'getUTC' : 'get') + n](); };
    var yday = Math.round((Date.UTC(g('FullYear'), g('Month'), g('Date')) - Date.UTC(g('FullYear'), 0, 1)) / 864e5);
    return [g('FullYear'), g('Month') + 1, g('Date'), g('Hours'), g('Minutes'), g('Seconds'), g('Day'), yday];
  }
  c.utc = fields(c.time, true);
  c.local = fields(c.time, false);
  c.offset = -new Date(c.time * 1000).getTimezoneOffset() * 60;
  c.iso = new Date(c.time * 1000).toISOString().slice(0, 19).replace('T', ' ');
  return c;
})(%d)"""


def check_c_clock(game, name, epoch):
    """The C library's time, dates and file times agree with the browser's clock at `epoch`."""
    stamp = epoch + 12345678
    c = game.b.evaluate(C_CLOCK_JS % stamp)
    lo, hi = int(c["before"]), int(c["after"]) + 1
    now = {"time": c["time"], "time(&t)": c["timeStored"], "clock_gettime": c["clockGettime"][0],
           "gettimeofday": c["gettimeofday"][0], "ftime": c["ftime"], "system_clock": c["systemClock"],
           "difftime": c["difftime"], "stat of a file written now": c["statWritten"],
           "last_write_time of it": c["lastWriteWritten"], "stat of a file utimensat gave no times": c["statNow"]}
    wrong = {k: v for k, v in now.items() if not lo <= v <= hi}
    check(abs(lo - epoch) < 120 and not wrong and c["utimensatNow"] == 0,
          "a browser clock at %s: the C library's clocks and a new file's time read it (%d..%d): %s"
          % (name, lo, hi, wrong or "all do"))
    check(c["gmtime"] == c["utc"] and c["localtime"] == c["local"] and c["gmtoff"] == c["offset"] and
          c["timegm"] == c["time"] and c["mktime"] == c["time"] and c["strftime"] == c["iso"],
          "a browser clock at %s: gmtime %s (browser %s), localtime %s (%s) at %+d s (%+d), timegm and mktime %d, %d "
          "of %d, strftime %s (%s)" % (name, c["gmtime"], c["utc"], c["localtime"], c["local"], c["gmtoff"], c["offset"],
                                       c["timegm"], c["mktime"], c["time"], c["strftime"], c["iso"]))
    check(c["utimensat"] == 0 and c["statStamped"] == stamp and c["statStampedAtime"] == stamp and
          c["lastWriteStamped"] == stamp,
          "a browser clock at %s: a file given the time %d by utimensat has it in stat (%d, atime %d) and in "
          "last_write_time (%d)" % (name, stamp, c["statStamped"], c["statStampedAtime"], c["lastWriteStamped"]))


def case_clock(server):
    game = Game(server.url)
    try:
        game.b.before_load(SHIFT_CLOCK)
        # A zone ahead of UTC, so that local dates differ from UTC ones.
        game.b.page("Emulation.setTimezoneOverride", timezoneId="Asia/Tokyo")
        for name, epoch in CLOCKS:
            # A save of ten hours before that moment: cabbages grew meanwhile, from the saved time on.
            game.seed([[DATA + "/data.plist", file_record(save_file(lastspawntime=epoch - 36000, lastpattime=epoch - 36000,
                                                                    patnum=0, currentnum=0))]])
            game.open("?clock=%d" % epoch)
            d = game.meadow()
            check_c_clock(game, name, epoch)
            grown = game.wait_dump(lambda d: d["data"]["currentnum"] > 0, "cabbages to grow", 15)["data"]
            # An eaten cabbage sets the spawn time to the clock's reading.
            for _ in range(5):
                cabbages = find(game.dump(), lambda n, p: n["tag"] == TAG_FOOD)
                if cabbages:
                    game.tap(*centre(cabbages[0][1]))
                try:
                    game.wait_dump(lambda d: d["data"]["currentnum"] < grown["currentnum"], "a cabbage eaten", 3)
                    break
                except TimeoutError:
                    pass
            data = game.saved()
            store = plistlib.loads(game.stored()["data.plist"])
            check(abs(d["epoch"] - epoch) < 120 and grown["lastspawntime"] >= epoch - 36000 and
                  epoch - 5 <= store["lastspawntime"] <= epoch + 120 and store["lastspawntime"] == data["lastspawntime"] and
                  epoch - 36000 <= store["lastpattime"] <= epoch + 120,
                  "a browser clock at %s: the game's clock %d, cabbages grew from the saved time (%d), an eaten one "
                  "stores its time (%d) and the pat time is of that time too (%d)" % (name, d["epoch"], grown["currentnum"],
                                                                       store["lastspawntime"] - epoch,
                                                                       store["lastpattime"] - epoch))
    finally:
        game.close()


PICTURES = ["a.png", "b.jpg", "c.jpeg", "D.PNG", "e.JPG", "f.Jpeg"]

# In the page, without a pause between: a commit while writes fail, and the wait that follows each
# failure; a commit made while a retry waits must be tried at once, or the failures stop counting.
BACK_OFF_JS = """new Promise(function (resolve) {
  var commit = %s, s = Module.usagiStorage, waits = [], n = 0;
  (function next() {
    if (n === 9) return resolve(waits);
    var failures = s.failures;
    commit('notes.txt', 'try ' + n++);
    var started = Date.now();
    (function wait() {
      if (s.failures > failures && !s.running) { waits.push(s.retryMs); return next(); }
      if (Date.now() - started > 900) { waits.push('no try within 0.9 s'); return resolve(waits); }
      setTimeout(wait, 0);
    })();
  })();
})"""


def case_write_through(server):
    game = Game(server.url)
    try:
        game.seed(SEEDED + [[DATA + "/old_" + n, file_record(b"an earlier version's picture")] for n in PICTURES])
        game.b.before_load(PLANT_WRITE_FAULTS)
        game.open("?frames=10")
        game.started()
        game.settled()
        game.b.evaluate("(function(c){%s.forEach(function(n){c(n, 'picture ' + n);});c('notes.txt', 'first');})(%s)"
                        % (json.dumps(PICTURES), COMMIT_JS))
        game.settled()
        store = game.stored_here()
        memory = game.b.evaluate("FS.readdir('/usagi-data')")
        for name in PICTURES:
            check(name not in store and "old_" + name not in store and name in memory,
                  "a picture %s stays in memory and out of IndexedDB, and an earlier one is removed from it" % name)
        check(store.get("notes.txt") == b"first", "the other files are written")

        # Failing writes: told once, each save tried at once, the waits between tries growing to a minute.
        game.b.evaluate("window.usagiTestAbort = true")
        waits = game.b.evaluate(BACK_OFF_JS % COMMIT_JS)
        check(waits == [1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000],
              "failed writes wait 1, 2, 4 ... 60 s, and a save made while a retry waits is tried at once (%s)" % waits)
        told = game.panel("storage") or ""
        check("保存できませんでした" in told and "足りない" not in told,
              "the player is told that progress is not kept, and no reason is made up (%s)" % told.replace("\n", ""))
        # Writes succeed again: the next save is written at once, not a minute later, and the message goes.
        game.b.evaluate("window.usagiTestAbort = false; (%s)('notes.txt', 'last')" % COMMIT_JS)
        game.settled(10)
        s = game.storage()
        check(s["lastError"] is None and s["retryMs"] is None and game.panel("storage") is None and
              game.stored_here().get("notes.txt") == b"last",
              "once a write succeeds the message goes, and no retry waits (%s, %s)" % (s["retryMs"], game.panel("storage")))
        # And the next failure waits a second again.
        game.b.evaluate("window.usagiTestAbort = true")
        waits = game.b.evaluate(BACK_OFF_JS.replace("n === 9", "n === 1") % COMMIT_JS)
        game.b.evaluate("window.usagiTestAbort = false")
        check(waits == [1000], "after a write that succeeded, the next failure waits 1 s again (%s)" % waits)
    finally:
        game.close()


def case_handover_retry(server):
    game = Game(server.url)
    try:
        game.seed(SEEDED)
        first = game.b.session
        game.b.before_load(PLANT_WRITE_FAULTS + COUNT_WRITES)
        game.open("?frames=10")
        game.started()
        game.settled()
        game.b.evaluate("window.usagiTestAbort = true; (%s)('notes.txt', 'first tab')" % COMMIT_JS)
        game.b.wait_for("Module.usagiStorage.failures > 0 && Module.usagiStorage.retryMs !== null", 10)
        second = game.b.open_target(600, 800, new_window=True)
        game.open("?frames=10")
        game.b.wait_for("!!document.querySelector('[data-panel=owner] button')", 20, "the offer to play here")
        game.b.evaluate("document.querySelector('[data-panel=owner] button').click()")
        # The first tab cannot write what it has: it gives up after its flush's time and lets go.
        game.b.wait_for("Module.usagiStorage && Module.usagiStorage.owner && Module.usagiStorage.loaded", 40,
                        "the second tab to own the save")
        game.b.use(first)
        writes = game.b.evaluate("window.usagiTestWrites")
        s = game.storage()
        check(not s["owner"] and s["retryMs"] is None, "the tab that handed over has no retry waiting (%s)" % s["retryMs"])
        # Its writes would succeed now: none may come.
        game.b.evaluate("window.usagiTestAbort = false; (%s)('other.txt', 'first tab')" % COMMIT_JS)
        game.b.use(second)
        game.b.evaluate("(%s)('notes.txt', 'second tab')" % COMMIT_JS)
        game.settled()
        time.sleep(9)  # past every retry the first tab had waiting (8 s at most by then)
        store = game.stored_here()
        game.b.use(first)
        later = game.b.evaluate("window.usagiTestWrites")
        check(later == writes and store.get("notes.txt") == b"second tab" and "other.txt" not in store,
              "a tab that handed the game over never writes again (%d writes after; notes: %s)"
              % (later - writes, store.get("notes.txt")))
    finally:
        game.close()


# The browser's answers about keeping the storage, by the row in the address (?row=).
PLANT_PERSISTENCE = """(function () {
  var row = new URLSearchParams(location.search).get('row');
  window.usagiTestPersist = [];
  var st = navigator.storage;
  st.persisted = function () { return Promise.resolve(row === 'persisted'); };
  st.persist = function () {
    window.usagiTestPersist.push(Module.usagiStorage.writes);
    return Promise.resolve(true);
  };
  var query = navigator.permissions.query.bind(navigator.permissions);
  navigator.permissions.query = function (d) {
    if (d && d.name === 'persistent-storage') {
      return Promise.resolve({state: row === 'granted' || row === 'denied' ? row : 'prompt'});
    }
    return query(d);
  };
  if (row === 'installed') {
    var media = window.matchMedia.bind(window);
    window.matchMedia = function (m) { return m === '(display-mode: standalone)' ? {matches: true} : media(m); };
  }
})();"""

PERSISTENCE = [("granted", True), ("prompt", False), ("denied", False), ("installed", True), ("persisted", False)]


def case_persistence(server):
    game = Game(server.url)
    try:
        game.seed(SEEDED)
        game.b.before_load(PLANT_PERSISTENCE)
        for row, asked in PERSISTENCE:
            game.open("?frames=10&row=" + row)
            game.started()
            game.settled()
            before = game.b.evaluate("window.usagiTestPersist.slice()")
            for n in range(2):
                game.b.evaluate("(%s)('notes.txt', 'save %d')" % (COMMIT_JS, n))
                game.settled()
            time.sleep(0.3)
            got = game.b.evaluate("window.usagiTestPersist")
            check(before == [] and got == ([1] if asked else []),
                  "persistence where the browser %s: %s (asked at writes %s)"
                  % (row, "asked once, after the first save" if asked else "never asked", got))
    finally:
        game.close()


# Page hosts, and whether a page served from each may take ?info= (only one of this machine's own).
INFO_HOSTS = [
    ("127.0.0.1", True),
    ("localhost", True),
    ("[::1]", True),
    ("localhost.example.com", False),
    ("127.0.0.1.example.net", False),
    ("game.example", False),
    ("game-localhost", False),
]


def case_info_hosts(server):
    stranger = Stranger()
    # The page on ::1 too, from a second server of the same site.
    v6 = Server(server.promoserver, server.site, bind="::1")
    game = Game(server.url, extra_args=["--host-resolver-rules=MAP *.example.com 127.0.0.1,MAP *.example.net 127.0.0.1,"
                                        "MAP *.example 127.0.0.1,MAP game-localhost 127.0.0.1"])
    try:
        for host, taken in INFO_HOSTS:
            port = v6.port if host == "[::1]" else server.port
            before = len(stranger.hits)
            game.base = "http://%s:%d/" % (host, port)
            game.open("?info=" + stranger.info)
            try:
                d = game.wait_dump(lambda d: d.get("info", {}).get("request") not in (None, "pending"),
                                   "the info document from " + host, 30)
            except TimeoutError:
                print(game.b.evaluate("location.href"), game.b.console()[-10:])
                raise
            asked = len(stranger.hits) > before
            check(asked == taken and d["info"]["request"] == "answered",
                  "a page served from %s %s ?info= (the stranger asked: %s; the document %s)"
                  % (host, "takes" if taken else "ignores", asked, d["info"]["request"]))
    finally:
        game.close()
        v6.close()
        stranger.close()


CASES = {
    "quota": case_full_quota,
    "tabs": lambda server: case_two_tabs(server, True),
    "tabs-fallback": lambda server: case_two_tabs(server, False),
    "damaged": case_damaged_save,
    "no-storage": case_no_storage,
    "info": case_stranger_info,
    "queue": case_write_queue,
    "paths": case_stored_paths,
    "cleared": case_cleared,
    "clock": case_clock,
    "write-through": case_write_through,
    "handover-retry": case_handover_retry,
    "persistence": case_persistence,
    "info-hosts": case_info_hosts,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--promoserver", required=True)
    parser.add_argument("--only", action="append", choices=sorted(CASES))
    args = parser.parse_args()
    if not os.path.exists(os.path.join(args.site, "sw.js")):
        print("no page in %s: 'make web' builds it" % args.site)
        return 77
    server = Server(args.promoserver, args.site)
    try:
        for name in args.only or CASES:
            print("--- " + name, flush=True)
            try:
                CASES[name](server)
            except (TimeoutError, RuntimeError, KeyError) as e:
                check(False, "%s: %s: %s" % (name, type(e).__name__, str(e)[-600:]))
    finally:
        server.close()
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
