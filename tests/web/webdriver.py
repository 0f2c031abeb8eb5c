"""Drives the page in the other browser engines with nothing but Python's standard library: WebKitGTK's
MiniBrowser through WebKitWebDriver (W3C WebDriver over HTTP) under a private Xvfb, and Firefox over
WebDriver BiDi (its own WebSocket). Both offer the calls the page tests make of cdp.Chromium:
evaluate, wait_for, navigate, reload, click, key, screenshot, console and close; values cross as JSON,
so an expression's result must be JSON (a promise is awaited)."""
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

from cdp import WebSocket, stop

MINIBROWSER_PATHS = ("/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                     "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
                     "/usr/libexec/webkit2gtk-4.1/MiniBrowser")

# The expression is run by the page's own global eval; its value (a promise's, once settled) comes back
# as JSON text, and an exception as its message.
WRAP = ("Promise.resolve().then(function () { return (0, eval)(%s); }).then("
        "function (v) { return JSON.stringify({value: v === undefined ? null : v}); },"
        "function (e) { return JSON.stringify({error: String(e && e.stack || e)}); })")


# Put before a page's own scripts where the driver cannot read the console (WebKitGTK's in automation
# mode): records uncaught exceptions and rejections, files that did not load and console errors, and
# the last console lines.
PROBE = """<script>(function () {
  var p = window.usagiTestProbe = {errors: [], console: []};
  addEventListener('error', function (e) {
    p.errors.push(e.target && e.target !== window ? 'did not load: ' + (e.target.src || e.target.href)
                                                   : 'error: ' + e.message + ' at ' + e.filename + ':' + e.lineno);
  }, true);
  addEventListener('unhandledrejection', function (e) { p.errors.push('rejection: ' + e.reason); });
  ['log', 'info', 'warn', 'error'].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
      var line = level + ': ' + Array.prototype.join.call(arguments, ' ');
      if (level === 'error') p.errors.push(line);
      p.console.push(line);
      if (p.console.length > 40) p.console.shift();
      return original.apply(console, arguments);
    };
  });
})();</script>"""


class Missing(RuntimeError):
    """The engine, its driver or a display for it is not installed."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def unwrap(text, expression):
    reply = json.loads(text)
    if "error" in reply:
        raise RuntimeError("%s: %s" % (expression[:200], reply["error"]))
    return reply["value"]


class Lines:
    """A child's output, read away in a thread (a full pipe would block it) and kept."""

    def __init__(self, stream):
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def snapshot(self):
        with self.lock:
            return list(self.lines)


class Engine:
    """What both drivers share: polling and the wait for a page to be there."""

    name = "?"

    def wait_for(self, expression, timeout=30, what=None):
        deadline = time.time() + timeout
        last = None
        while True:
            try:
                value = self.evaluate(expression)
                last = value
            except RuntimeError as e:
                value, last = None, e
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError("%s: waited %s s for %s (last: %s)" % (self.name, timeout, what or expression,
                                                                         str(last)[:300]))
            time.sleep(0.15)

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(self.screenshot_png())

    def click(self, x, y):
        """A real left click at page coordinates (CSS pixels from the top left). Neither driver has
        touch input: a mouse click is what these engines can be given."""
        self._actions([{"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "x": int(round(x)), "y": int(round(y)), "origin": "viewport", "duration": 0},
            {"type": "pointerDown", "button": 0}, {"type": "pause", "duration": 60},
            {"type": "pointerUp", "button": 0}]}])
        time.sleep(0.05)

    def key(self, key, code=None, keycode=None):
        self._actions([{"type": "key", "id": "keyboard", "actions": [
            {"type": "keyDown", "value": key}, {"type": "pause", "duration": 50}, {"type": "keyUp", "value": key}]}])
        time.sleep(0.05)


class Xvfb:
    """A virtual X display of our own (the first free number, told by the server itself)."""

    def __init__(self, width=1280, height=1024):
        binary = shutil.which("Xvfb")
        if not binary:
            raise Missing("Xvfb is not installed (make deps installs it)")
        read, write = os.pipe()
        self.process = subprocess.Popen([binary, "-displayfd", str(write), "-screen", "0", "%dx%dx24" % (width, height),
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write,),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def close(self):
        stop(self.process, 10)


class WebKit(Engine):
    """WebKitGTK's MiniBrowser in automation mode under Xvfb, through WebKitWebDriver. Each instance is
    one browser (one session, one store that lasts as long as it); more windows share it. The driver
    cannot read the console here: a page built with PROBE records its errors for errors()."""

    name = "WebKitGTK"
    probe = PROBE

    @staticmethod
    def missing():
        """What is not installed, or None."""
        if not shutil.which("WebKitWebDriver") or not any(os.access(p, os.X_OK) for p in MINIBROWSER_PATHS):
            return "WebKitGTK's WebDriver or MiniBrowser is not installed (make deps installs webkit2gtk-driver)"
        if not shutil.which("Xvfb"):
            return "Xvfb is not installed (make deps installs it)"
        return None

    # A desktop window a little wider than the game's 3:4 (MiniBrowser's toolbar takes some height).
    def __init__(self, width=600, height=800):
        if self.missing():
            raise Missing(self.missing())
        driver = shutil.which("WebKitWebDriver")
        browser = next(p for p in MINIBROWSER_PATHS if os.access(p, os.X_OK))
        self.xvfb = Xvfb()
        self.kept = []
        self.process = None
        self.session = None
        try:
            port = free_port()
            env = dict(os.environ, DISPLAY=self.xvfb.display, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                       GTK_A11Y="none", LIBGL_ALWAYS_SOFTWARE="1",
                       # No accessibility bus nor a session bus of the user's: nothing outside this run.
                       DBUS_SESSION_BUS_ADDRESS="disabled:")
            self.process = subprocess.Popen([driver, "--port=%d" % port, "--host=127.0.0.1"], env=env,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, text=True, errors="replace")
            self.output = Lines(self.process.stdout)
            self.base = "http://127.0.0.1:%d" % port
            deadline = time.time() + 20
            while True:
                try:
                    self._request("GET", "/status", timeout=2)
                    break
                except (OSError, RuntimeError):
                    if time.time() > deadline or self.process.poll() is not None:
                        raise RuntimeError("WebKitWebDriver did not start: %s" % self.output.snapshot()[-5:])
                    time.sleep(0.1)
            options = {"binary": browser, "args": ["--automation"]}
            caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}}
            self.session = self._request("POST", "/session", caps, timeout=60)["sessionId"]
            self.command("POST", "timeouts", {"script": 60000, "pageLoad": 60000})
            self.command("POST", "window/rect", {"width": width, "height": height})
            self.window = self.command("GET", "window")
        except Exception:
            self.close()
            raise

    def _request(self, method, path, body=None, timeout=90):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as r:
                reply = json.loads(r.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            try:
                reply = json.loads(e.read().decode())
            except ValueError:
                reply = {"value": {"error": str(e)}}
        value = reply.get("value")
        if isinstance(value, dict) and "error" in value:
            raise RuntimeError("%s %s: %s: %s" % (method, path, value["error"], value.get("message", "")[:300]))
        return value if path != "/session" else reply.get("value", reply)

    def command(self, method, what, body=None, timeout=90):
        if method == "POST" and body is None:
            body = {}
        return self._request(method, "/session/%s/%s" % (self.session, what), body, timeout)

    def _harvest(self):
        """Keeps what the probe of the document that is about to go has recorded."""
        try:
            self.kept += self.evaluate("window.usagiTestProbe ? window.usagiTestProbe.errors.splice(0) : []", 10)
        except (RuntimeError, OSError):
            pass

    def evaluate(self, expression, timeout=60):
        script = ("var done = arguments[arguments.length - 1]; %s.then(done);" % (WRAP % json.dumps(expression)))
        return unwrap(self.command("POST", "execute/async", {"script": script, "args": []}, timeout + 5), expression)

    def navigate(self, url):
        self._harvest()
        self.command("POST", "url", {"url": url})

    def reload(self):
        self._harvest()
        self.command("POST", "refresh")

    def new_window(self):
        """Opens another window of this browser (the same store) and makes it the current one."""
        handle = self.command("POST", "window/new", {"type": "window"})["handle"]
        self.use(handle)
        return handle

    def use(self, handle):
        self.command("POST", "window", {"handle": handle})
        self.window = handle

    def _actions(self, actions):
        self.command("POST", "actions", {"actions": actions})
        self.command("DELETE", "actions")

    def screenshot_png(self):
        return base64.b64decode(self.command("GET", "screenshot"))

    def console(self):
        """The current page's last console lines, as its probe recorded them, and the driver's output."""
        try:
            lines = self.evaluate("window.usagiTestProbe ? window.usagiTestProbe.console : []", 10)
        except (RuntimeError, OSError):
            lines = []
        return lines + self.output.snapshot()[-10:]

    def errors(self):
        """The errors that the pages' probe recorded so far: uncaught exceptions and rejections, files
        that did not load, console errors. Automation mode gives no other way to the console."""
        self._harvest()
        return list(self.kept)

    def close(self):
        try:
            if self.session:
                self._request("DELETE", "/session/%s" % self.session, timeout=15)
        except Exception:
            pass
        if self.process:
            stop(self.process, 10)
        self.xvfb.close()


# What a test profile of Firefox holds beyond what the remote agent sets itself: nothing that calls
# out (this machine has no network but loopback) and no first-run pages.
FIREFOX_PREFS = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "extensions.autoDisableScopes": 0,
    "browser.region.network.url": "",
    "media.autoplay.default": 0,
}


class Firefox(Engine):
    """Headless Firefox with its own profile over WebDriver BiDi. Each instance is one browser; its
    console and errors are kept from the log events."""

    name = "Firefox"

    @staticmethod
    def missing():
        if not (shutil.which("firefox-esr") or shutil.which("firefox")):
            return "Firefox is not installed (make deps installs firefox-esr)"
        return None

    # A phone's screen, in CSS pixels.
    def __init__(self, width=390, height=844):
        if self.missing():
            raise Missing(self.missing())
        binary = shutil.which("firefox-esr") or shutil.which("firefox")
        self.profile = tempfile.mkdtemp(prefix="usagi-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in FIREFOX_PREFS.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.ws = None
        self.next_id = 0
        self.entries = []
        env = dict(os.environ, MOZ_HEADLESS="1", MOZ_CRASHREPORTER_DISABLE="1")
        env.pop("DISPLAY", None)
        self.process = subprocess.Popen([binary, "--headless", "--no-remote", "--profile", self.profile,
                                         "--remote-debugging-port=0", "--width=%d" % width, "--height=%d" % height,
                                         "about:blank"], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                        errors="replace")
        try:
            url, seen, deadline = None, [], time.time() + 60
            while url is None and time.time() < deadline:
                line = self.process.stderr.readline()
                if not line:
                    break
                seen.append(line.strip())
                m = re.search(r"WebDriver BiDi listening on (ws://\S+)", line)
                if m:
                    url = m.group(1)
            if not url:
                raise RuntimeError("Firefox did not start WebDriver BiDi: %s" % seen[-5:])
            self.errors_out = Lines(self.process.stderr)
            self.ws = WebSocket(url.rstrip("/") + "/session")
            self.call("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": False}})
            self.call("session.subscribe", events=["log.entryAdded"])
            self.context = self.call("browsingContext.getTree")["contexts"][0]["context"]
            self.call("browsingContext.setViewport", context=self.context,
                      viewport={"width": width, "height": height})
        except Exception:
            self.close()
            raise

    def call(self, method, timeout=90, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.ws.pending(max(0.0, deadline - time.time())):
                break
            reply = json.loads(self.ws.receive())
            if reply.get("type") == "event":
                if reply.get("method") == "log.entryAdded":
                    self.entries.append(reply["params"])
                continue
            if reply.get("id") == self.next_id:
                if reply.get("type") == "error":
                    raise RuntimeError("%s: %s: %s" % (method, reply.get("error"), reply.get("message", "")[:300]))
                return reply.get("result", {})
        raise TimeoutError("%s: no answer in %s s" % (method, timeout))

    def evaluate(self, expression, timeout=60):
        result = self.call("script.evaluate", timeout=timeout + 5, expression=WRAP % json.dumps(expression),
                           target={"context": self.context}, awaitPromise=True, resultOwnership="none")
        if result.get("type") != "success":
            raise RuntimeError("%s: %s" % (expression[:200], result.get("exceptionDetails", {}).get("text")))
        return unwrap(result["result"]["value"], expression)

    def before_load(self, source):
        """Runs `source` in every later document of this browser before its own scripts."""
        return self.call("script.addPreloadScript", functionDeclaration="() => { %s }" % source)["script"]

    def navigate(self, url):
        self.call("browsingContext.navigate", context=self.context, url=url, wait="interactive")

    def reload(self):
        self.call("browsingContext.reload", context=self.context, wait="interactive")

    def _actions(self, actions):
        self.call("input.performActions", context=self.context, actions=actions)
        self.call("input.releaseActions", context=self.context)

    def screenshot_png(self):
        return base64.b64decode(self.call("browsingContext.captureScreenshot", context=self.context)["data"])

    def _drain(self):
        while self.ws and self.ws.pending(0):
            reply = json.loads(self.ws.receive())
            if reply.get("method") == "log.entryAdded":
                self.entries.append(reply["params"])

    def console(self):
        self._drain()
        return ["%s %s: %s" % (e.get("type"), e.get("level"), e.get("text")) for e in self.entries]

    def errors(self):
        self._drain()
        return ["%s: %s" % (e.get("type"), e.get("text")) for e in self.entries if e.get("level") == "error"]

    def close(self):
        try:
            if self.ws:
                self.call("browser.close", timeout=10)
        except Exception:
            pass
        stop(self.process, 15)
        shutil.rmtree(self.profile, ignore_errors=True)


ENGINES = {"webkit": WebKit, "firefox": Firefox}
