#!/usr/bin/env python3
"""Times the browser build in a headless Chromium, loaded from the local server:

  ready   how soon the page is interactive: from the start of navigation to the moment
          the program is loaded and waits for a click (the page's "miral-ready" mark);
          target 1 s
  clock   the show on the virtual clock (index.html?at=SECONDS: every frame from the
          start drawn as fast as it goes, no sound), in milliseconds per frame, beside
          the native miral-render --to SECONDS --quiet (which also mixes the sound and
          converts every frame for the screen) timed in the same run, and their ratio;
          target: at most 1.5 times the native time. Wall time, and CPU time (of the
          page's busiest thread, the demo thread, and of the whole native process),
          which the other work on a shared machine stretches far less: the target is
          judged by CPU time
  play    the show in real time over its heaviest stretch, 45 to 70 s: the interval
          between drawn frames (median, 99th percentile and longest), frames drawn and
          sound sample frames played per second; once on the machine as it is and once
          with one core kept busy by a spinning process; targets 55 frames a second and
          0.99 x 44100 sample frames a second under that load
  passes  where the virtual clock's time goes: a sampled profile of the program's
          threads (DevTools' profiler), self time per function in milliseconds per
          frame. Function names need a page built with -DMIRAL_WEB_PROFILING=ON, which
          also keeps each function apart (see src/platform/web/CMakeLists.txt)

Other work on the 2-core machine shows up in every figure: each is taken RUNS times
(default 5), the runs of every page and of the native program alternating, and the
medians are reported with the machine's load at the time. With --before OLD_PAGE the
same figures are taken of an older build in the same run, old and new alternating.

usage: bench/bench_web.py [PAGE_DIR] [--before OLD_PAGE_DIR] [--render MIRAL_RENDER]
                          [--to SECONDS] [--parts ready,clock,play,passes] [--nice N]
       PAGE_DIR defaults to dist/web (built by ./run.sh web), MIRAL_RENDER to
       build/tools/miral-render/miral-render, SECONDS to 158 (the whole show)
"""
import argparse
import collections
import math
import os
import re
import statistics
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import cdp  # noqa: E402

READY_TARGET_MS = 1000.0
CLOCK_TARGET_RATIO = 1.5
PLAY_FROM, PLAY_TO = 45.0, 70.0
PLAY_TARGET_FPS = 55.0
SOUND_RATE = 44100
PLAY_TARGET_SOUND = 0.99 * SOUND_RATE
# The still picture's clock, as the page and miral-render keep it: frame k stands at
# k * 44100000 / 60 ticks of a 44.1 MHz counter.
FPS = 60
FREQUENCY = 44_100_000
# What the profiler sees of a thread that waits.
IDLE = {"(idle)", "(program)", "(garbage collector)", "(root)", "emscripten_futex_wait"}

# Before the page's own script: the moment the show has ended or failed (the first
# animation frame that sees it, a frame late at most).
WATCH_END = """
(function watch() {
  const m = window.miral;
  if (m && (m.state === 'ended' || m.state === 'error')) window.benchEnded = performance.now();
  else requestAnimationFrame(watch);
})();
"""

# Records the real-time show from its start: every animation frame that finds a new
# frame drawn between FROM and TO seconds after the show began, and the sound's count at
# both ends.
RECORD_PLAY = """
(() => {
  const record = window.benchPlay = { times: [], done: false };
  let start = -1, lastFrames = -1;
  function tick(now) {
    if (start < 0 && miral.state === 'playing') start = now;
    if (start >= 0) {
      const t = (now - start) / 1000;
      if (t >= %(from)f && record.first === undefined) record.first = [now, miral.audioFrames];
      if (t >= %(from)f && t <= %(to)f && miral.frames !== lastFrames) record.times.push(now);
      if (t > %(to)f) {
        record.last = [now, miral.audioFrames];
        record.state = miral.state;
        record.done = true;
        return;
      }
    }
    lastFrames = miral.frames;
    requestAnimationFrame(tick);
  }
  requestAnimationFrame(tick);
})();
"""


def load_average():
    return "load %.2f %.2f %.2f" % os.getloadavg()


def frames_up_to(seconds):
    """The index of the first frame whose clock is at or after `seconds`."""
    frame = max(0, int(seconds * FPS) - 2)
    while (frame * FREQUENCY // FPS) / FREQUENCY < seconds:
        frame += 1
    return frame


class Page:
    """One built page, served on a port of its own."""

    def __init__(self, name, folder):
        self.name = name
        self.folder = folder
        if not os.path.isfile(os.path.join(folder, "miral.wasm")):
            sys.exit(f"bench_web: no built page in {folder} (./run.sh web builds it)")
        self.server = subprocess.Popen([sys.executable, os.path.join(ROOT, "src", "platform", "web", "serve.py"),
                                        "--port", "0", folder], stdout=subprocess.PIPE, text=True)
        self.url = re.search(r"http://\S+/", self.server.stdout.readline()).group(0)

    def close(self):
        self.server.terminate()
        self.server.wait()


def page_ready_ms(browser, page):
    browser.navigate(page.url + "index.html")
    if not browser.wait_for("window.miral && miral.state === 'ready'", 30):
        sys.exit(f"bench_web: {page.name}: the page did not become ready within 30 s")
    return browser.evaluate("performance.getEntriesByName('miral-ready')[0].startTime")


def thread_cpu_seconds(browser):
    """CPU seconds so far of every thread of the browser's renderer processes, by
    (process, thread)."""
    tick = os.sysconf("SC_CLK_TCK")
    seconds = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                if b"--type=renderer" not in file.read():
                    continue
            if not descends_from(int(entry), browser.process.pid):
                continue
            for thread in os.listdir(f"/proc/{entry}/task"):
                with open(f"/proc/{entry}/task/{thread}/stat") as file:
                    fields = file.read().rsplit(")", 1)[1].split()
                seconds[(entry, thread)] = (int(fields[11]) + int(fields[12])) / tick  # utime, stime
        except OSError:
            continue  # gone meanwhile
    return seconds


def descends_from(pid, ancestor):
    while pid > 1:
        if pid == ancestor:
            return True
        with open(f"/proc/{pid}/stat") as file:
            pid = int(file.read().rsplit(")", 1)[1].split()[1])
    return False


def virtual_clock(browser, page, seconds):
    """Wall milliseconds from the program's start to the end of the show on the virtual
    clock, and CPU milliseconds of the busiest thread meanwhile (the demo thread)."""
    before = thread_cpu_seconds(browser)
    browser.navigate(page.url + f"index.html?at={seconds}")
    state = browser.wait_for("window.benchEnded !== undefined && miral.state", 900, 0.2)
    if state != "ended":
        sys.exit(f"bench_web: {page.name}: ?at={seconds} ended as {state!r}: {browser.evaluate('miral.error')}")
    after = thread_cpu_seconds(browser)
    busiest = max(after[key] - before.get(key, 0.0) for key in after)
    return browser.evaluate("benchEnded - performance.getEntriesByName('miral-ready')[0].startTime"), busiest * 1000.0


def native(render, seconds):
    """Wall and CPU milliseconds of miral-render --to `seconds`."""
    start = time.monotonic()
    process = subprocess.Popen([render, "--to", str(seconds), "--quiet"])
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"bench_web: {render} --to {seconds} failed with status {process.returncode}")
    return (time.monotonic() - start) * 1000.0, (usage.ru_utime + usage.ru_stime) * 1000.0


def part_ready(browser, pages, runs):
    print("ready: the page interactive after loading from the local server")
    times = {page.name: [] for page in pages}
    for _ in range(runs):
        for page in pages:
            times[page.name].append(page_ready_ms(browser, page))
    for page in pages:
        median = statistics.median(times[page.name])
        verdict = "within" if median <= READY_TARGET_MS else "OVER"
        print(f"  {page.name}: {median:.0f} ms (median of {runs}, best {min(times[page.name]):.0f} ms); "
              f"target {READY_TARGET_MS:.0f} ms: {verdict}    [{load_average()}]")


def part_clock(browser, pages, render, seconds, runs):
    # ?at= draws frames 0 .. k (k the first at or after the time); --to stops before k.
    wanted = frames_up_to(seconds)
    print(f"clock: the show on the virtual clock up to {seconds} s, milliseconds per frame of wall time and of "
          f"CPU time (browser: {wanted + 1} frames, the demo thread's CPU; native: {wanted} frames, the process's CPU)")
    wall = collections.defaultdict(list)
    cpu = collections.defaultdict(list)
    for run in range(runs):
        # Each run in another order, so that no one always comes first after a pause.
        order = [None] + pages
        order = order[run % len(order):] + order[:run % len(order)]
        for page in order:
            name = "native" if page is None else page.name
            w, c = native(render, seconds) if page is None else virtual_clock(browser, page, seconds)
            frames = wanted if page is None else wanted + 1
            wall[name].append(w / frames)
            cpu[name].append(c / frames)
        print(f"  run {run + 1}: " + ", ".join(f"{name} {wall[name][-1]:.3f} / {cpu[name][-1]:.3f}" for name in wall) +
              f"    [{load_average()}]")
    base_wall, base_cpu = statistics.median(wall["native"]), statistics.median(cpu["native"])
    print(f"  native miral-render: {base_wall:.3f} ms per frame of wall time, {base_cpu:.3f} of CPU "
          f"(medians of {runs})")
    for page in pages:
        w, c = statistics.median(wall[page.name]), statistics.median(cpu[page.name])
        verdict = "within" if c / base_cpu <= CLOCK_TARGET_RATIO else "OVER"
        print(f"  {page.name}: {w:.3f} ms per frame of wall time ({w / base_wall:.2f} x native), {c:.3f} of CPU "
              f"({c / base_cpu:.2f} x native); target {CLOCK_TARGET_RATIO} x by CPU time: {verdict}")


def percentile(values, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(fraction * len(ordered)) - 1)]


def renice_browser(browser, niceness):
    """Every thread of the browser's processes at `niceness` (threads made later by one of
    them start at it too)."""
    for entry in os.listdir("/proc"):
        try:
            if not entry.isdigit() or not descends_from(int(entry), browser.process.pid):
                continue
            for thread in os.listdir(f"/proc/{entry}/task"):
                os.setpriority(os.PRIO_PROCESS, int(thread), niceness)
        except OSError:
            continue  # gone meanwhile


def play_once(browser, page, niceness):
    browser.navigate(page.url + "index.html")
    if not browser.wait_for("window.miral && miral.state === 'ready'", 30):
        sys.exit(f"bench_web: {page.name}: the page did not become ready within 30 s")
    browser.evaluate(RECORD_PLAY % {"from": PLAY_FROM, "to": PLAY_TO})
    browser.click(512, 300)  # a real click: the gesture that lets the sound start
    if niceness is not None:
        # Once the show's threads and the sound's are there, long before the stretch.
        browser.wait_for("miral.state === 'playing' && miral.frames > 60", 30)
        renice_browser(browser, niceness)
    if not browser.wait_for("benchPlay.done", PLAY_TO + 60, 0.5):
        sys.exit(f"bench_web: {page.name}: the show did not reach {PLAY_TO} s: {browser.evaluate('miral.error')}")
    record = browser.evaluate("benchPlay")
    browser.key("Escape", "Escape", 27)
    browser.wait_for("miral.state === 'ended'", 10)
    if record["state"] != "playing":
        sys.exit(f"bench_web: {page.name}: the show was {record['state']!r} at {PLAY_TO} s")
    times = record["times"]
    intervals = [b - a for a, b in zip(times, times[1:])]
    (start, first_audio), (end, last_audio) = record["first"], record["last"]
    return {
        "median": statistics.median(intervals),
        "p99": percentile(intervals, 0.99),
        "longest": max(intervals),
        "fps": len(times) / (PLAY_TO - PLAY_FROM),
        "sound": (last_audio - first_audio) / ((end - start) / 1000.0),
    }


def part_play(browser, pages, runs, niceness):
    print(f"play: the show in real time from {PLAY_FROM:.0f} to {PLAY_TO:.0f} s; targets with one core busy: "
          f"{PLAY_TARGET_FPS:.0f} frames and {PLAY_TARGET_SOUND:.0f} sample frames a second" +
          (f"; the browser and the spinner at niceness {niceness}" if niceness is not None else ""))
    for busy in (False, True):
        results = collections.defaultdict(list)
        for _ in range(runs):
            for page in pages:
                spinner = None
                if busy:
                    spinner = subprocess.Popen([sys.executable, "-c", "while True: pass"],
                                               preexec_fn=(lambda: os.nice(niceness)) if niceness is not None else None)
                try:
                    results[page.name].append(play_once(browser, page, niceness))
                    load = load_average()
                finally:
                    if spinner:
                        spinner.kill()
                        spinner.wait()
                r = results[page.name][-1]
                print(f"  {page.name}{', one core busy' if busy else ''}: frame interval median {r['median']:.1f} ms, "
                      f"99th percentile {r['p99']:.1f} ms, longest {r['longest']:.0f} ms; {r['fps']:.1f} frames/s; "
                      f"{r['sound']:.0f} sample frames/s    [{load}]")
        if runs > 1:
            for page in pages:
                med = {key: statistics.median(r[key] for r in results[page.name])
                       for key in ("median", "p99", "fps", "sound")}
                print(f"  {page.name}{', one core busy' if busy else ''}, medians of {runs}: interval "
                      f"{med['median']:.1f} ms, 99th percentile {med['p99']:.1f} ms; {med['fps']:.1f} frames/s; "
                      f"{med['sound']:.0f} sample frames/s")
        if busy:
            for page in pages:
                fps = statistics.median(r["fps"] for r in results[page.name])
                sound = statistics.median(r["sound"] for r in results[page.name])
                ok = fps >= PLAY_TARGET_FPS and sound >= PLAY_TARGET_SOUND
                print(f"  {page.name} under load: {'within' if ok else 'OVER'} the targets")


def short_name(function):
    """A C++ function's name without its return type, parameters, template arguments,
    const qualifier and anonymous namespace."""
    name = function.replace("(anonymous namespace)::", "")
    name = re.sub(r"\) const$", ")", name)  # a const member function's qualifier
    depth, cut = 0, len(name)
    if name.endswith(")"):
        for i in range(len(name) - 1, -1, -1):
            depth += {")": 1, "(": -1}.get(name[i], 0)
            if depth == 0:
                cut = i
                break
    name, depth, start = name[:cut], 0, 0
    for i, c in enumerate(name):
        depth += {"<": 1, ">": -1}.get(c, 0)
        if c == " " and depth == 0:
            start = i + 1
    name = re.sub(r"<.*>", "<>", name[start:])
    return name or function


def profile_frames(browser, page, seconds):
    """Self time per function over one run of the virtual clock, in CPU milliseconds. The
    profiler samples by the wall clock, and on a busy machine its own thread waits too, so
    that some samples stand for long and uneven stretches: each sample counts once, and the
    shares are scaled to the CPU time of the program's threads, which other work on the
    machine does not stretch."""
    before = thread_cpu_seconds(browser)
    browser.navigate(page.url + f"index.html?at={seconds}")
    if not browser.wait_for("window.miral && miral.state === 'playing'", 30, 0.01):
        sys.exit(f"bench_web: {page.name}: the show did not start")
    workers = [s for s, kind in browser.sessions.items() if kind == "worker"]
    for session in workers:
        browser.call("Profiler.enable", session=session)
        browser.call("Profiler.setSamplingInterval", session=session, interval=500)
        browser.call("Profiler.start", session=session)
    browser.wait_for("window.benchEnded !== undefined", 900, 0.2)
    after = thread_cpu_seconds(browser)
    sampled = collections.Counter()
    for session in workers:
        profile = browser.call("Profiler.stop", session=session)["profile"]
        nodes = {node["id"]: node["callFrame"]["functionName"] or "(anonymous)" for node in profile["nodes"]}
        for sample in profile["samples"]:
            sampled[short_name(nodes[sample])] += 1
    for name in IDLE:
        sampled.pop(name, None)
    busiest = max(after[key] - before.get(key, 0.0) for key in after) * 1000.0
    total = sum(sampled.values()) or 1
    return {name: busiest * value / total for name, value in sampled.items()}


def part_passes(browser, pages, seconds, runs, shown=20):
    frames = frames_up_to(seconds) + 1
    print(f"passes: self time of the program's threads up to {seconds} s, CPU milliseconds per frame "
          f"(sampled; medians of {runs})")
    profiles = collections.defaultdict(list)
    for _ in range(runs):
        for page in pages:
            profiles[page.name].append(profile_frames(browser, page, seconds))
    print(f"  [{load_average()}]")
    names = collections.Counter()
    for runs_of_page in profiles.values():
        for profile in runs_of_page:
            names.update(profile)

    def median(page, name):
        return statistics.median(profile.get(name, 0.0) for profile in profiles[page.name]) / frames

    print("  " + "".join(f"{page.name:>10}" for page in pages) + "  function")
    for name, _ in names.most_common(shown):
        print("  " + "".join(f"{median(page, name):10.4f}" for page in pages) + f"  {name}")
    totals = [statistics.median(sum(profile.values()) for profile in profiles[page.name]) / frames for page in pages]
    print("  " + "".join(f"{total:10.4f}" for total in totals) + "  all (the busiest thread's CPU time)")
    if any(re.match(r"(wasm-function|\$func)", name) for name in names):
        print("  (functions without names: build the page with -DMIRAL_WEB_PROFILING=ON)")


def main():
    parser = argparse.ArgumentParser(description="Times the browser build; see the banner of this file.")
    parser.add_argument("page", nargs="?", default=os.path.join(ROOT, "dist", "web"))
    parser.add_argument("--before", help="an older build of the page, measured in the same run")
    parser.add_argument("--render", default=os.path.join(ROOT, "build", "tools", "miral-render", "miral-render"))
    parser.add_argument("--to", type=float, default=158.0, help="the virtual clock's end in seconds")
    parser.add_argument("--parts", default="ready,clock,play,passes")
    parser.add_argument("--nice", type=int, help="play: run the browser and the spinner at this niceness (for "
                        "instance -10, as root), ahead of the other work of a shared machine, as if it were idle")
    args = parser.parse_args()
    runs = int(os.environ.get("RUNS", "5"))
    parts = args.parts.split(",")
    unknown = set(parts) - {"ready", "clock", "play", "passes"}
    if unknown:
        sys.exit(f"bench_web: unknown part {', '.join(sorted(unknown))}")
    if "clock" in parts and not os.access(args.render, os.X_OK):
        sys.exit(f"bench_web: {args.render} is missing; build it with: cmake --build build --target miral-render")

    pages = []
    browser = None
    try:
        if args.before:
            pages.append(Page("before", os.path.abspath(args.before)))
        pages.append(Page("page" if not args.before else "after", os.path.abspath(args.page)))
        browser = cdp.Browser()
        browser.call("Page.addScriptToEvaluateOnNewDocument", source=WATCH_END)
        print(f"bench_web: {', '.join(f'{p.name} = {p.folder}' for p in pages)}; {load_average()}")
        if "ready" in parts:
            part_ready(browser, pages, runs)
        if "clock" in parts:
            part_clock(browser, pages, args.render, args.to, runs)
        if "passes" in parts:
            part_passes(browser, pages, args.to, runs)
        if "play" in parts:
            part_play(browser, pages, max(1, runs // 3), args.nice)
    finally:
        if browser:
            browser.close()
        for page in pages:
            page.close()


if __name__ == "__main__":
    main()
