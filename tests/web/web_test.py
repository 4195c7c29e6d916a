#!/usr/bin/env python3
"""The show in a browser: the built page (dist/web) served as ./run.sh web serves it,
loaded into a headless Chromium driven through its DevTools protocol.

    web_test.py [--page DIR] [--render PATH] [--shots DIR] [unittest options]

--page     the built page (default: dist/web)
--render   the native miral-render, whose pictures the still frames must equal
           (default: build/tools/miral-render/miral-render)
--shots    where the screenshot of the show is kept (default: a temporary folder)
"""
import argparse
import base64
import functools
import gzip
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import png  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOUND_RATE = 44100
# What the page loads: the page, its script, the program, its worker, the worklet.
PAGE_FILES = ["index.html", "miral-page.js", "miral.js", "miral.worker.js", "miral.wasm", "miral-audio.js"]
MAX_WASM_BYTES = 1_200_000
MAX_PAGE_GZIP_BYTES = 450_000
# Show times whose still frames are compared with the native renderer: the opening,
# the tunnel, the title logo's wave, the grid scene, the star object, the end logo.
STILL_TIMES = [0.0, 12.0, 30.5, 47.25, 80.0, 118.0, 150.0]

options = argparse.Namespace(page=os.path.join(ROOT, "dist", "web"),
                             render=os.path.join(ROOT, "build", "tools", "miral-render", "miral-render"),
                             shots=None)


def start_server(command):
    """Starts a server process that prints its URL; returns (process, url)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    line = process.stdout.readline()
    match = re.search(r"http://[0-9.]+:[0-9]+/", line)
    if not match:
        process.kill()
        raise RuntimeError("the server did not start: " + line.strip())
    return process, match.group(0)


class PlainHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files without the cross-origin isolation headers."""

    def log_message(self, format, *args):
        pass


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(options.page, "miral.wasm")):
            raise unittest.SkipTest(f"no built page in {options.page} (./run.sh web builds it)")
        cls.server, cls.url = start_server([sys.executable, os.path.join(ROOT, "src", "platform", "web", "serve.py"),
                                            "--port", "0", options.page])
        plain = functools.partial(PlainHandler, directory=options.page)
        cls.plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), plain)
        threading.Thread(target=cls.plain.serve_forever, daemon=True).start()
        cls.plain_url = f"http://127.0.0.1:{cls.plain.server_address[1]}/"
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.plain.shutdown()
        cls.server.terminate()
        cls.server.wait()

    def load(self, url):
        """Opens `url` and waits until the page has left its loading state."""
        self.browser.navigate(url)
        state = self.browser.wait_for("window.miral && miral.state !== 'loading' && miral.state", 30)
        self.assertTrue(state, f"{url}: the page did not finish loading")
        return state

    def miral(self):
        return self.browser.evaluate("JSON.parse(JSON.stringify(window.miral))")

    def canvas_rgb(self):
        """The canvas's pixels as RGB bytes (toDataURL of an opaque 2D canvas is exact)."""
        url = self.browser.evaluate("document.getElementById('screen').toDataURL('image/png')")
        width, height, rgb = png.decode_rgb(base64.b64decode(url.split(",", 1)[1]))
        self.assertEqual((width, height), (512, 384))
        return rgb

    def test_build_outputs_stay_small(self):
        wasm = os.path.getsize(os.path.join(options.page, "miral.wasm"))
        self.assertLessEqual(wasm, MAX_WASM_BYTES, f"miral.wasm is {wasm} bytes")
        packed = 0
        for name in PAGE_FILES:
            with open(os.path.join(options.page, name), "rb") as file:
                packed += len(gzip.compress(file.read(), compresslevel=9))
        self.assertLessEqual(packed, MAX_PAGE_GZIP_BYTES, f"the page loads {packed} bytes gzip-compressed")

    def test_show_plays_in_real_time_and_escape_ends_it(self):
        self.assertEqual(self.load(self.url + "index.html"), "ready")
        self.browser.click(512, 300)  # a real click: the user gesture that lets sound start
        self.assertTrue(self.browser.wait_for("miral.state === 'playing'", 10), self.miral())
        self.browser.pump(2.0)
        # The audio clock of a machine without a sound card wanders: measure over 10 s.
        frame_rate, audio_rate = self.rates(10.0)
        last = self.miral()
        print(f"\n  frames drawn: {frame_rate:.1f} per second; sound: {audio_rate:.0f} sample frames per second",
              file=sys.stderr)
        self.assertEqual(last["state"], "playing", last)
        self.assertEqual(last["error"], "", last)
        self.assertGreaterEqual(frame_rate, 50.0)
        self.assertGreaterEqual(audio_rate, 0.9 * SOUND_RATE)
        # The opening is black but for sparks and scratches, and some of its frames are
        # wholly black: the canvas must show more than one colour within a few frames.
        deadline = time.monotonic() + 5.0
        while True:
            rgb = self.canvas_rgb()
            colours = {rgb[i:i + 3] for i in range(0, len(rgb), 3)}
            if len(colours) > 1 or time.monotonic() > deadline:
                break
            self.browser.pump(0.05)
        self.assertGreater(len(colours), 1, "the canvas is one colour")
        if options.shots:
            os.makedirs(options.shots, exist_ok=True)
            self.browser.screenshot(os.path.join(options.shots, "show.png"))
        self.browser.key("Escape", "Escape", 27)
        self.assertTrue(self.browser.wait_for("miral.state === 'ended'", 10), self.miral())
        line = self.browser.evaluate("document.getElementById('line').textContent")
        self.assertIn("play it again", line)
        # And again: a second show in the same page.
        self.browser.click(512, 300)
        self.assertTrue(self.browser.wait_for("miral.state === 'playing' && miral.frames > 30", 10), self.miral())
        self.assertTrue(self.browser.wait_for("miral.audioFrames > 44100", 10), self.miral())
        self.browser.key("Escape", "Escape", 27)
        self.assertTrue(self.browser.wait_for("miral.state === 'ended'", 10), self.miral())
        self.assertEqual(self.browser.errors, [])

    def rates(self, seconds):
        """Frames drawn and sample frames played per second over the next `seconds`."""
        first, start = self.miral(), time.monotonic()
        self.browser.pump(seconds)
        last, elapsed = self.miral(), time.monotonic() - start
        return ((last["frames"] - first["frames"]) / elapsed, (last["audioFrames"] - first["audioFrames"]) / elapsed)

    def test_a_hidden_tab_comes_back_with_pictures_and_sound(self):
        self.assertEqual(self.load(self.url + "index.html"), "ready")
        self.browser.click(512, 300)
        self.assertTrue(self.browser.wait_for("miral.state === 'playing'", 10), self.miral())
        self.browser.pump(2.0)
        page = next(t["targetId"] for t in self.browser.call("Target.getTargets")["targetInfos"]
                    if t["type"] == "page" and t["url"].startswith(self.url))
        other = self.browser.call("Target.createTarget", url="about:blank")["targetId"]
        self.browser.call("Target.activateTarget", targetId=other)
        try:
            self.assertTrue(self.browser.wait_for("document.visibilityState === 'hidden'", 5))
            hidden_audio = self.rates(4.0)[1]
        finally:
            self.browser.call("Target.activateTarget", targetId=page)
            self.browser.call("Target.closeTarget", targetId=other)
        self.assertTrue(self.browser.wait_for("document.visibilityState === 'visible'", 5))
        self.browser.pump(1.0)
        frame_rate, audio_rate = self.rates(10.0)
        print(f"\n  hidden: {hidden_audio:.0f} sample frames per second; shown again: {frame_rate:.1f} frames and "
              f"{audio_rate:.0f} sample frames per second", file=sys.stderr)
        self.assertGreater(hidden_audio, 0.0, "the sound stopped while the tab was hidden")
        self.assertEqual(self.miral()["state"], "playing")
        self.assertGreaterEqual(frame_rate, 50.0)
        self.assertGreaterEqual(audio_rate, 0.9 * SOUND_RATE)
        self.assertEqual(self.browser.errors, [])

    def test_without_audio_worklets_the_show_runs_silent_and_says_so(self):
        script = self.browser.call("Page.addScriptToEvaluateOnNewDocument",
                                   source="delete window.AudioWorkletNode;")["identifier"]
        try:
            self.assertEqual(self.load(self.url + "index.html"), "ready")
        finally:
            self.browser.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script)
        self.browser.click(512, 300)
        self.assertTrue(self.browser.wait_for("miral.state === 'playing'", 10), self.miral())
        self.assertTrue(self.browser.wait_for("miral.frames > 30", 10), self.miral())
        self.assertEqual(self.miral()["audioFrames"], 0)
        line = self.browser.evaluate("document.getElementById('line').textContent")
        self.assertIn("No sound: this browser has no AudioWorklet", line)
        self.assertEqual(self.browser.errors, [])

    def test_still_frames_equal_the_native_renderer(self):
        if not os.access(options.render, os.X_OK):
            self.skipTest(f"no native miral-render at {options.render}")
        with tempfile.TemporaryDirectory(prefix="miral-web-still-") as folder:
            subprocess.run([options.render, "--frames", ",".join(str(t) for t in STILL_TIMES), "--png", folder,
                            "--quiet"], check=True)
            for seconds in STILL_TIMES:
                with self.subTest(at=seconds):
                    self.load(self.url + f"index.html?at={seconds}")
                    state = self.browser.wait_for("['ended', 'error'].includes(miral.state) && miral.state", 300, 0.2)
                    self.assertEqual(state, "ended", self.miral())
                    self.assertEqual(self.miral()["frames"], 1)
                    with open(os.path.join(folder, f"t{seconds:08.3f}.png"), "rb") as file:
                        _, _, native = png.decode_rgb(file.read())
                    web = self.canvas_rgb()
                    differing = sum(1 for i in range(0, len(web), 3) if web[i:i + 3] != native[i:i + 3])
                    self.assertEqual(differing, 0, f"{differing} pixels differ from miral-render's at {seconds} s")
        self.assertEqual(self.browser.errors, [])

    def test_the_page_says_what_it_cannot_do(self):
        cases = [
            # (url, words the message must hold)
            (self.plain_url + "index.html", "Cross-Origin-Opener-Policy"),
            (self.url + "index.html?at=soon", "?at= wants a time in seconds"),
            (self.url + "index.html?at=-3", "?at= wants a time in seconds"),
            (self.url + "index.html?at=400", "The show ends before 400 s"),
        ]
        for url, words in cases:
            with self.subTest(url=url):
                self.load(url)
                state = self.browser.wait_for("['ended', 'error'].includes(miral.state) && miral.state", 120, 0.2)
                self.assertEqual(state, "error", self.miral())
                self.assertIn(words, self.miral()["error"])
                shown = self.browser.evaluate("document.getElementById('line').textContent")
                self.assertIn(words, shown)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--page")
    parser.add_argument("--render")
    parser.add_argument("--shots")
    known, rest = parser.parse_known_args()
    for name in ("page", "render", "shots"):
        if getattr(known, name):
            setattr(options, name, os.path.abspath(getattr(known, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
