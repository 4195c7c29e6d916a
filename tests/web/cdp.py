"""A headless Chromium driven through its DevTools protocol, with nothing but the
standard library: a minimal WebSocket client (RFC 6455 text frames, client masking,
fragmented and long messages) and the few protocol calls the page tests need.

Every page, worker and worklet is attached (flat sessions), so their uncaught
exceptions and console errors are collected in `Browser.errors`.
"""
import base64
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import urllib.request


class WebSocket:
    """One client WebSocket connection carrying text messages."""

    def __init__(self, url, timeout=30.0):
        assert url.startswith("ws://"), url
        rest = url[len("ws://"):]
        hostport, _, path = rest.partition("/")
        host, _, port = hostport.partition(":")
        self.sock = socket.create_connection((host, int(port or 80)), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET /{path} HTTP/1.1\r\nHost: {hostport}\r\nUpgrade: websocket\r\n"
                   f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n")
        self.sock.sendall(request.encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the browser closed the DevTools connection during the handshake")
            answer += chunk
        head, _, self.buffer = answer.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise ConnectionError("DevTools refused the WebSocket: " + head.split(b"\r\n", 1)[0].decode())

    def _read(self, count):
        while len(self.buffer) < count:
            chunk = self.sock.recv(max(65536, count - len(self.buffer)))
            if not chunk:
                raise ConnectionError("the browser closed the DevTools connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count:]
        return data

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def receive(self, timeout):
        """The next text message, or None when none arrives within `timeout` seconds."""
        self.sock.settimeout(timeout)
        try:
            parts = []
            while True:
                first, second = self._read(2)
                opcode = first & 0x0F
                length = second & 0x7F
                if length == 126:
                    length = struct.unpack(">H", self._read(2))[0]
                elif length == 127:
                    length = struct.unpack(">Q", self._read(8))[0]
                if second & 0x80:
                    mask = self._read(4)
                    data = bytes(b ^ mask[i % 4] for i, b in enumerate(self._read(length)))
                else:
                    data = self._read(length)
                if opcode == 0x8:
                    raise ConnectionError("the browser closed the DevTools connection")
                if opcode == 0x9:  # ping: answer, keep reading
                    self.sock.sendall(bytes([0x8A, 0x80]) + os.urandom(4))
                    continue
                if opcode in (0x0, 0x1, 0x2):
                    parts.append(data)
                    if first & 0x80:
                        return b"".join(parts).decode()
        except socket.timeout:
            return None
        finally:
            self.sock.settimeout(None)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class Browser:
    """A headless Chromium with one page, attached to every worker and worklet."""

    def __init__(self, executable=None):
        executable = executable or find_chromium()
        if not executable:
            raise RuntimeError("Chromium is not installed (apt-get install chromium)")
        self.profile = tempfile.mkdtemp(prefix="miral-chromium-")
        args = [executable, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--mute-audio", f"--user-data-dir={self.profile}", "--remote-debugging-port=0",
                "--window-size=1024,768", "about:blank"]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.next_id = 0
        self.events = []
        self.errors = []
        self.sessions = {}
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        # A first start on a fresh machine builds Chromium's caches: give it time. The
        # file holds the port, then the browser's own path: complete once both are there.
        deadline = time.monotonic() + 180
        page = None
        while page is None:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("Chromium did not start its DevTools endpoint and its first page within 180 s")
            page = self._first_page(port_file)
            if page is None:
                time.sleep(0.05)
        self.socket = WebSocket(page["webSocketDebuggerUrl"])
        self.call("Runtime.enable")
        self.call("Log.enable")
        self.call("Page.enable")
        self.call("Target.setAutoAttach", autoAttach=True, waitForDebuggerOnStart=False, flatten=True)

    @staticmethod
    def _first_page(port_file):
        """The DevTools target of the browser's first page once it is there, else None."""
        try:
            with open(port_file) as file:
                lines = file.read().split("\n")
            if len(lines) < 2 or not lines[1]:
                return None
            targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{int(lines[0])}/json/list", timeout=10))
        except (OSError, ValueError):
            return None
        return next((t for t in targets if t.get("type") == "page"), None)

    def close(self):
        if getattr(self, "socket", None):
            self.socket.close()
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def _note(self, message):
        """Keeps an event; collects the errors; attaches to new workers and worklets."""
        method = message.get("method", "")
        params = message.get("params", {})
        if method == "Runtime.exceptionThrown":
            details = params.get("exceptionDetails", {})
            text = details.get("exception", {}).get("description") or details.get("text", "")
            self.errors.append("uncaught exception: " + text)
        elif method == "Runtime.consoleAPICalled" and params.get("type") == "error":
            text = " ".join(str(a.get("value", a.get("description", ""))) for a in params.get("args", []))
            self.errors.append("console error: " + text)
        elif method == "Log.entryAdded" and params.get("entry", {}).get("level") == "error":
            entry = params["entry"]
            self.errors.append("log error: " + entry.get("text", "") + (" (" + entry["url"] + ")" if entry.get("url") else ""))
        elif method == "Target.attachedToTarget":
            session = params["sessionId"]
            self.sessions[session] = params.get("targetInfo", {}).get("type", "")
            for command in ("Runtime.enable", "Log.enable"):
                self._send(command, {}, session)
            self._send("Target.setAutoAttach", {"autoAttach": True, "waitForDebuggerOnStart": False,
                                                "flatten": True}, session)
            self._send("Runtime.runIfWaitingForDebugger", {}, session)
        self.events.append(message)

    def _send(self, method, params, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        return self.next_id

    def call(self, method, timeout=60.0, **params):
        """Sends a command to the page and returns its result (raises on a protocol error)."""
        wanted = self._send(method, params)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(f"{method}: no answer from the browser within {timeout} s")
            text = self.socket.receive(left)
            if text is None:
                continue
            message = json.loads(text)
            if message.get("id") == wanted and "sessionId" not in message:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error'].get('message')}")
                return message.get("result", {})
            if "method" in message:
                self._note(message)

    def pump(self, seconds):
        """Handles events for `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            text = self.socket.receive(left)
            if text is not None:
                message = json.loads(text)
                if "method" in message:
                    self._note(message)

    def evaluate(self, expression, timeout=60.0):
        """The value of a JavaScript expression in the page (promises are awaited)."""
        result = self.call("Runtime.evaluate", timeout=timeout, expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: " + result["exceptionDetails"].get("text", "exception"))
        return result.get("result", {}).get("value")

    def navigate(self, url):
        self.errors.clear()
        self.call("Page.navigate", url=url)

    def wait_for(self, expression, timeout, poll=0.05):
        """Waits until `expression` is truthy; returns its value, or None on timeout. While
        the page loads itself again (its service worker's first visit) there is a moment
        with no document to ask: that counts as not yet."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except RuntimeError:
                value = None
            if value:
                return value
            self.pump(poll)
        return None

    def click(self, x, y):
        """A real mouse click (it counts as a user gesture)."""
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def key(self, key, code, virtual_key):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                      windowsVirtualKeyCode=virtual_key, nativeVirtualKeyCode=virtual_key)

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
