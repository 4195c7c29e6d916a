#!/usr/bin/env python3
"""Times how soon the browser page is interactive: from the start of navigation to the
moment the program is loaded and waits for a click (the page's "miral-ready" mark),
loaded from the local server into a headless Chromium; target 1 s on the project's
2-core machine. Other work on the machine shows up in the figures, so the page is
loaded RUNS times (default 5) and the median and the best are reported.

usage: bench/bench_web.py [PAGE_DIR]      (default: dist/web, built by ./run.sh web)
"""
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import cdp  # noqa: E402

TARGET_MS = 1000.0


def main():
    page = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "dist", "web"))
    runs = int(os.environ.get("RUNS", "5"))
    if not os.path.isfile(os.path.join(page, "miral.wasm")):
        sys.exit(f"bench_web: no built page in {page} (./run.sh web builds it)")
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "src", "platform", "web", "serve.py"), "--port",
                               "0", page], stdout=subprocess.PIPE, text=True)
    browser = None
    try:
        url = re.search(r"http://\S+/", server.stdout.readline()).group(0)
        browser = cdp.Browser()
        times = []
        for _ in range(runs):
            browser.navigate(url + "index.html")
            if not browser.wait_for("window.miral && miral.state === 'ready'", 30):
                sys.exit("bench_web: the page did not become ready within 30 s")
            times.append(browser.evaluate("performance.getEntriesByName('miral-ready')[0].startTime"))
        median = statistics.median(times)
        verdict = "within" if median <= TARGET_MS else "OVER"
        print(f"page interactive after {median:.0f} ms (median of {runs}, best {min(times):.0f} ms); "
              f"target {TARGET_MS:.0f} ms: {verdict}")
    finally:
        if browser:
            browser.close()
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
