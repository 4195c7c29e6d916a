#!/usr/bin/env python3
"""The show in a browser: the built page (dist/web) served as ./run.sh web serves it, and
the release's web archive unpacked and served by a plain static server, each loaded
into a headless Chromium driven through its DevTools protocol.

    web_test.py [--page DIR] [--archive ZIP] [--render PATH] [--shots DIR] [unittest options]

--page     the built page (default: dist/web)
--archive  the web archive of a release (miral-VERSION-web.zip); its tests are skipped
           without it
--render   the native miral-render, whose pictures the still frames must equal
           (default: build/tools/miral-render/miral-render)
--shots    where the screenshots of the show are kept (default: none are kept)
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
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402
import png  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SOUND_RATE = 44100
# What the page loads: the page, its script, the program, its worker, the worklet (and,
# on a host without the isolation headers, the service worker).
PAGE_FILES = ["index.html", "miral-page.js", "miral.js", "miral.worker.js", "miral.wasm", "miral-audio.js"]
SITE_FILES = sorted(PAGE_FILES + ["miral-service-worker.js"])
# The program as stored: about 0.2 MB of code and 1 MB of data: the packed resources and
# the two 128 KiB colour blend tables (built by the compiler, so that the show has nothing
# to compute for them at start-up). What a visitor downloads is the compressed page,
# limited below.
MAX_WASM_BYTES = 1_300_000
MAX_PAGE_GZIP_BYTES = 450_000
# Show times whose still frames are compared with the native renderer: the opening,
# the tunnel, the title logo's wave, the grid scene, the star object, the end logo.
# How long a state change may take before a test gives up. Generous: the first start of
# Chromium on a fresh machine, and a page compiling the program while other work loads
# both cores, take many times what they take on a quiet machine. A wait returns as soon
# as the state is reached.
STATE_LIMIT = 120
LOAD_LIMIT = 180
# Real-time play is measured over windows of this many seconds, at most this many of
# them: the page passes once one window plays at the rates it must (a moment of heavy
# load elsewhere on the machine must not fail it), and fails when none does.
RATE_WINDOW = 10.0
RATE_WINDOWS = 4
MIN_FRAME_RATE = 50.0
MIN_AUDIO_RATE = 0.9 * SOUND_RATE
STILL_TIMES = [0.0, 12.0, 30.5, 47.25, 80.0, 118.0, 150.0]

options = argparse.Namespace(page=os.path.join(ROOT, "dist", "web"), archive=None,
                             render=os.path.join(ROOT, "build", "tools", "miral-render", "miral-render"),
                             shots=None)


def start_server(command, folder=None):
    """Starts a server process that prints its URL first; returns (process, url)."""
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=dict(os.environ, PYTHONUNBUFFERED="1"))
    line = process.stdout.readline()
    match = re.search(r"http://[0-9.]+:[0-9]+/", line)
    if not match:
        process.kill()
        raise RuntimeError("the server did not start: " + line.strip())
    return process, match.group(0)


def native_stills(times, folder):
    """miral-render's pictures at `times` into `folder`; {time: RGB bytes}."""
    subprocess.run([options.render, "--frames", ",".join(str(t) for t in times), "--png", folder, "--quiet"], check=True)
    stills = {}
    for seconds in times:
        with open(os.path.join(folder, f"t{seconds:08.3f}.png"), "rb") as file:
            stills[seconds] = png.decode_rgb(file.read())[2]
    return stills


class PlainHandler(http.server.SimpleHTTPRequestHandler):
    """Serves files without the cross-origin isolation headers."""

    def log_message(self, format, *args):
        pass


class PageTestCase(unittest.TestCase):
    """What the page tests share: the browser and the ways to look at the page."""

    def load(self, url, timeout=LOAD_LIMIT):
        """Opens `url` and waits until the page has left its loading state."""
        self.browser.navigate(url)
        state = self.browser.wait_for("window.miral && miral.state !== 'loading' && miral.state", timeout)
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

    def rates(self, seconds):
        """Frames drawn and sample frames played per second over the next `seconds`."""
        first, start = self.miral(), time.monotonic()
        self.browser.pump(seconds)
        last, elapsed = self.miral(), time.monotonic() - start
        return ((last["frames"] - first["frames"]) / elapsed, (last["audioFrames"] - first["audioFrames"]) / elapsed)

    def assert_plays_in_real_time(self, label):
        """The playing page draws at least MIN_FRAME_RATE frames and plays MIN_AUDIO_RATE
        sample frames a second over one window of RATE_WINDOW seconds of the next few."""
        seen = []
        for _ in range(RATE_WINDOWS):
            frame_rate, audio_rate = self.rates(RATE_WINDOW)
            seen.append(f"{frame_rate:.1f} frames and {audio_rate:.0f} sample frames per second")
            self.assertEqual(self.miral()["state"], "playing", self.miral())
            if frame_rate >= MIN_FRAME_RATE and audio_rate >= MIN_AUDIO_RATE:
                break
        print(f"\n  {label}: " + "; then ".join(seen), file=sys.stderr)
        self.assertTrue(frame_rate >= MIN_FRAME_RATE and audio_rate >= MIN_AUDIO_RATE,
                        f"{label}: no {RATE_WINDOW:.0f} s window reached {MIN_FRAME_RATE:.0f} frames and "
                        f"{MIN_AUDIO_RATE:.0f} sample frames per second: " + "; ".join(seen))

    def play_in_real_time(self, shot=None):
        """Starts the loaded page with a click and checks that it plays in real time, with
        sound; keeps a screenshot as `shot` in --shots."""
        self.browser.click(512, 300)  # a real click: the user gesture that lets sound start
        self.assertTrue(self.browser.wait_for("miral.state === 'playing'", STATE_LIMIT), self.miral())
        # The audio clock of a machine without a sound card wanders: measured over 10 s.
        self.assert_plays_in_real_time("playing")
        last = self.miral()
        self.assertEqual(last["error"], "", last)
        rgb = self.canvas_rgb()
        colours = {rgb[i:i + 3] for i in range(0, len(rgb), 3)}
        self.assertGreater(len(colours), 1, "the canvas is one colour")
        if options.shots and shot:
            os.makedirs(options.shots, exist_ok=True)
            self.browser.screenshot(os.path.join(options.shots, shot))

    def escape_ends_the_show(self):
        self.browser.key("Escape", "Escape", 27)
        self.assertTrue(self.browser.wait_for("miral.state === 'ended'", STATE_LIMIT), self.miral())
        line = self.browser.evaluate("document.getElementById('line').textContent")
        self.assertIn("play it again", line)

    def still_equals(self, url, native, seconds):
        """The page's still at `seconds` (?at=) equals the native renderer's RGB `native`."""
        self.load(url + f"index.html?at={seconds}")
        state = self.browser.wait_for("['ended', 'error'].includes(miral.state) && miral.state", 600, 0.2)
        self.assertEqual(state, "ended", self.miral())
        self.assertEqual(self.miral()["frames"], 1)
        web = self.canvas_rgb()
        differing = sum(1 for i in range(0, len(web), 3) if web[i:i + 3] != native[i:i + 3])
        self.assertEqual(differing, 0, f"{differing} pixels differ from miral-render's at {seconds} s")


class WebPageTest(PageTestCase):
    """The built page, served by ./run.sh web's server with the isolation headers."""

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
        self.play_in_real_time("show.png")
        self.escape_ends_the_show()
        # And again: a second show in the same page.
        self.browser.click(512, 300)
        self.assertTrue(self.browser.wait_for("miral.state === 'playing' && miral.frames > 30", STATE_LIMIT), self.miral())
        self.assertTrue(self.browser.wait_for("miral.audioFrames > 44100", STATE_LIMIT), self.miral())
        self.browser.key("Escape", "Escape", 27)
        self.assertTrue(self.browser.wait_for("miral.state === 'ended'", STATE_LIMIT), self.miral())
        self.assertEqual(self.browser.errors, [])

    def test_a_hidden_tab_comes_back_with_pictures_and_sound(self):
        self.assertEqual(self.load(self.url + "index.html"), "ready")
        self.browser.click(512, 300)
        self.assertTrue(self.browser.wait_for(f"miral.state === 'playing' && miral.audioFrames > {SOUND_RATE}",
                                              STATE_LIMIT), self.miral())
        page = next(t["targetId"] for t in self.browser.call("Target.getTargets")["targetInfos"]
                    if t["type"] == "page" and t["url"].startswith(self.url))
        other = self.browser.call("Target.createTarget", url="about:blank")["targetId"]
        self.browser.call("Target.activateTarget", targetId=other)
        try:
            self.assertTrue(self.browser.wait_for("document.visibilityState === 'hidden'", STATE_LIMIT))
            # A second of sound played while hidden.
            hidden = self.miral()["audioFrames"]
            played = self.browser.wait_for(f"miral.audioFrames > {hidden + SOUND_RATE}", STATE_LIMIT)
        finally:
            self.browser.call("Target.activateTarget", targetId=page)
            self.browser.call("Target.closeTarget", targetId=other)
        self.assertTrue(self.browser.wait_for("document.visibilityState === 'visible'", STATE_LIMIT))
        self.assertTrue(played, "the sound stopped while the tab was hidden")
        self.assert_plays_in_real_time("shown again")
        self.assertEqual(self.browser.errors, [])

    def test_without_audio_worklets_the_show_runs_silent_and_says_so(self):
        script = self.browser.call("Page.addScriptToEvaluateOnNewDocument",
                                   source="delete window.AudioWorkletNode;")["identifier"]
        try:
            self.assertEqual(self.load(self.url + "index.html"), "ready")
        finally:
            self.browser.call("Page.removeScriptToEvaluateOnNewDocument", identifier=script)
        self.browser.click(512, 300)
        self.assertTrue(self.browser.wait_for("miral.state === 'playing'", STATE_LIMIT), self.miral())
        self.assertTrue(self.browser.wait_for("miral.frames > 30", STATE_LIMIT), self.miral())
        self.assertEqual(self.miral()["audioFrames"], 0)
        line = self.browser.evaluate("document.getElementById('line').textContent")
        self.assertIn("No sound: this browser has no AudioWorklet", line)
        self.assertEqual(self.browser.errors, [])

    def test_still_frames_equal_the_native_renderer(self):
        if not os.access(options.render, os.X_OK):
            self.skipTest(f"no native miral-render at {options.render}")
        with tempfile.TemporaryDirectory(prefix="miral-web-still-") as folder:
            stills = native_stills(STILL_TIMES, folder)
        for seconds in STILL_TIMES:
            with self.subTest(at=seconds):
                self.still_equals(self.url, stills[seconds], seconds)
        self.assertEqual(self.browser.errors, [])

    def test_the_page_says_what_it_cannot_do(self):
        # A browser without service workers on a host without the isolation headers.
        no_service_worker = "Object.defineProperty(navigator, 'serviceWorker', { value: undefined });"
        cases = [
            # (url, script run before the page's own, words the message must hold)
            ("file://" + os.path.join(options.page, "index.html"), None, "python3 -m http.server"),
            (self.plain_url + "index.html", no_service_worker, "Cross-Origin-Opener-Policy: same-origin"),
            (self.url + "index.html?at=soon", None, "?at= wants a time in seconds"),
            (self.url + "index.html?at=-3", None, "?at= wants a time in seconds"),
            (self.url + "index.html?at=400", None, "The show ends before 400 s"),
        ]
        for url, script, words in cases:
            with self.subTest(url=url):
                added = script and self.browser.call("Page.addScriptToEvaluateOnNewDocument", source=script)["identifier"]
                try:
                    self.load(url)
                finally:
                    if added:
                        self.browser.call("Page.removeScriptToEvaluateOnNewDocument", identifier=added)
                state = self.browser.wait_for("['ended', 'error'].includes(miral.state) && miral.state", LOAD_LIMIT, 0.2)
                self.assertEqual(state, "error", self.miral())
                self.assertIn(words, self.miral()["error"])
                shown = self.browser.evaluate("document.getElementById('line').textContent")
                self.assertIn(words, shown)
                self.assertEqual(shown.count("\n"), 0, "one line")


class WebArchiveTest(PageTestCase):
    """The release's web archive, unpacked and served by a plain `python3 -m http.server`,
    which sends no isolation headers: the page's service worker gives it shared memory."""

    @classmethod
    def setUpClass(cls):
        if not options.archive:
            raise unittest.SkipTest("no web archive given (--archive)")
        cls.unpacked = tempfile.TemporaryDirectory(prefix="miral-web-archive-")
        with zipfile.ZipFile(options.archive) as archive:
            archive.extractall(cls.unpacked.name)
            cls.names = archive.namelist()
        cls.site = os.path.join(cls.unpacked.name, os.path.basename(options.archive)[:-len(".zip")])
        cls.server, cls.url = start_server([sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "0"], cls.site)
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.terminate()
        cls.server.wait()
        cls.unpacked.cleanup()

    def test_the_archive_holds_the_site_in_one_folder(self):
        top = os.path.basename(self.site) + "/"
        self.assertTrue(all(name.startswith(top) for name in self.names), self.names)
        self.assertEqual(sorted(os.listdir(self.site)), sorted(SITE_FILES + ["README.txt", "miral.png"]))

    def test_the_show_plays_from_a_plain_static_server(self):
        # The first visit installs the service worker and loads the page once more.
        self.assertEqual(self.load(self.url + "index.html"), "ready", self.miral())
        self.assertTrue(self.browser.evaluate("crossOriginIsolated && navigator.serviceWorker.controller !== null"))
        self.play_in_real_time("archive-show.png")
        self.escape_ends_the_show()
        self.assertEqual(self.browser.errors, [])

    def test_the_still_at_30_s_equals_the_native_renderer(self):
        if not os.access(options.render, os.X_OK):
            self.skipTest(f"no native miral-render at {options.render}")
        with tempfile.TemporaryDirectory(prefix="miral-web-still-") as folder:
            native = native_stills([30.0], folder)[30.0]
        self.still_equals(self.url, native, 30)
        self.assertEqual(self.browser.errors, [])


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--page")
    parser.add_argument("--archive")
    parser.add_argument("--render")
    parser.add_argument("--shots")
    known, rest = parser.parse_known_args()
    for name in ("page", "archive", "render", "shots"):
        if getattr(known, name):
            setattr(options, name, os.path.abspath(getattr(known, name)))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
