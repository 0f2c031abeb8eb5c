"""Drives headless Chromium over the DevTools protocol, with nothing but Python's standard library:
a small WebSocket client (RFC 6455, text frames) and the few protocol calls the page tests need."""
import base64
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import urllib.parse


# A phone's browser as a phone reports itself.
ANDROID_UA = ("Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
              "Chrome/120.0.0.0 Mobile Safari/537.36")


class WebSocket:
    def __init__(self, url, timeout=30):
        parts = urllib.parse.urlparse(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        path = parts.path + (("?" + parts.query) if parts.query else "")
        request = (f"GET {path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the browser closed the connection during the handshake")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError("no WebSocket upgrade: " + head.decode(errors="replace"))

    def send(self, text):
        payload = text.encode()
        header = bytearray([0x81])  # final frame, text
        n = len(payload)
        if n < 126:
            header.append(0x80 | n)
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        header += mask
        self.sock.sendall(bytes(header) + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise ConnectionError("the browser closed the connection")
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self):
        """The next whole text message (fragments joined; pings answered)."""
        message = b""
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            opcode = b0 & 0x0F
            if opcode == 0x9:  # ping
                self.sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + b"\0\0\0\0" + payload)  # zero mask
                continue
            if opcode == 0x8:
                raise ConnectionError("the browser closed the connection")
            message += payload
            if b0 & 0x80:
                return message.decode()

    def pending(self, timeout):
        return bool(self.buffer) or bool(select.select([self.sock], [], [], timeout)[0])



def stop(process, seconds):
    """Ends a browser or driver we started: asked first, killed when it does not go in `seconds`."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

class Chromium:
    """Headless Chromium with one page, and the protocol calls the tests use."""

    def __init__(self, width=768, height=1024, scale=1, mobile=False, extra_args=(), profile=None):
        binary = shutil.which("chromium") or shutil.which("chromium-browser")
        if not binary:
            raise RuntimeError("Chromium is not installed (make web installs it)")
        # A profile handed in outlives this browser (a second browser on the same storage).
        self.own_profile = profile is None
        self.profile = profile or tempfile.mkdtemp(prefix="usagi-chromium-")
        sandbox = ["--no-sandbox"] if hasattr(os, "geteuid") and os.geteuid() == 0 else []
        args = [binary, "--headless=new"] + sandbox + [ "--remote-debugging-port=0",
                f"--user-data-dir={self.profile}", f"--window-size={width},{height}",
                "--no-first-run", "--no-default-browser-check", "--disable-extensions",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--enable-unsafe-swiftshader", "--use-angle=swiftshader",
                "--force-device-scale-factor=1"] + list(extra_args) + ["about:blank"]
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        deadline = time.time() + 30
        url = None
        while time.time() < deadline and url is None:
            line = self.process.stderr.readline()
            if not line:
                break
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            if m:
                url = m.group(1)
        if not url:
            self.close()
            raise RuntimeError("Chromium did not start its DevTools endpoint")
        self.ws = WebSocket(url)
        self.next_id = 0
        self.events = []
        self.mobile = mobile
        self.session = self.open_target(width, height, scale, mobile)

    def open_target(self, width, height, scale=1, mobile=False, new_window=False):
        """A new page (tab) with its own session, emulating the given screen; a phone gets touch
        input and an Android browser's user agent. The session becomes the current one. A tab hides
        the page before it; a page in a new window leaves it visible."""
        target = self.call("Target.createTarget", url="about:blank", newWindow=new_window)["targetId"]
        session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.session = session
        for domain in ("Page", "Runtime", "Network"):
            self.page(f"{domain}.enable")
        self.page("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=scale,
                  mobile=mobile, screenOrientation={"type": "portraitPrimary" if height >= width else
                                                    "landscapePrimary", "angle": 0 if height >= width else 90})
        if mobile:
            self.page("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
            self.page("Emulation.setUserAgentOverride", userAgent=ANDROID_UA, platform="Linux armv8l")
        return session

    def use(self, session):
        """Makes another page's session the current one."""
        self.session = session

    def resize(self, width, height, scale=1):
        """The screen turns or changes size (a phone turned on its side)."""
        self.page("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=scale,
                  mobile=self.mobile, screenOrientation={"type": "portraitPrimary" if height >= width else
                                                         "landscapePrimary", "angle": 0 if height >= width else 90})

    def before_load(self, source):
        """Runs `source` in every document of the current page before its own scripts."""
        return self.page("Page.addScriptToEvaluateOnNewDocument", source=source)["identifier"]

    def network(self, offline=False, latency=0, down=-1, up=-1):
        """Emulates a link: latency in ms, throughputs in bytes per second (-1: unlimited)."""
        self.page("Network.emulateNetworkConditions", offline=offline, latency=latency,
                  downloadThroughput=down, uploadThroughput=up)

    def call(self, method, session=None, timeout=60, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        deadline = time.time() + timeout
        while time.time() < deadline:
            if not self.ws.pending(max(0.0, deadline - time.time())):
                break
            reply = json.loads(self.ws.receive())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)
        raise TimeoutError(f"{method}: no answer in {timeout} s")

    def page(self, method, **params):
        return self.call(method, session=self.session, **params)

    def evaluate(self, expression, timeout=60):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30, what=None):
        """Polls `expression` until it is truthy; its value. A page still loading may not define what
        the expression reads yet: an exception counts as not yet."""
        deadline = time.time() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            if time.time() > deadline:
                raise TimeoutError(f"waited {timeout} s for {what or expression}")
            time.sleep(0.1)

    def navigate(self, url):
        self.page("Page.navigate", url=url)

    def reload(self):
        self.page("Page.reload", ignoreCache=False)

    def click(self, x, y):
        """A real left click at page coordinates (CSS pixels from the top left)."""
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            extra = {} if kind == "mouseMoved" else {"button": "left", "clickCount": 1}
            self.page("Input.dispatchMouseEvent", type=kind, x=x, y=y, **extra)
            time.sleep(0.05)

    def touch(self, x, y, hold=0.05):
        """A finger's tap at page coordinates (CSS pixels from the top left), as a phone's touch screen
        sends it: touchStart, then touchEnd."""
        point = {"x": x, "y": y, "id": 1, "radiusX": 4, "radiusY": 4, "force": 1}
        self.page("Input.dispatchTouchEvent", type="touchStart", touchPoints=[point])
        time.sleep(hold)
        self.page("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        time.sleep(0.05)

    def key(self, key, code, keycode):
        """A real key press and release."""
        for kind in ("keyDown", "keyUp"):
            self.page("Input.dispatchKeyEvent", type=kind, key=key, code=code, windowsVirtualKeyCode=keycode)
            time.sleep(0.05)

    def screenshot(self, path):
        data = self.page("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def console(self):
        """The page's console lines so far."""
        lines = []
        for e in self.events:
            if e.get("method") == "Runtime.consoleAPICalled":
                lines.append(" ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"]))
        return lines

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.call("Browser.close", timeout=5)
        except Exception:
            pass
        stop(self.process, 10)
        if self.own_profile:
            shutil.rmtree(self.profile, ignore_errors=True)
