#!/usr/bin/env python3
"""Each pass of the show in the browser's engine beside the same pass natively: the
benchmark programs of bench/ built for Node.js (V8, Chromium's engine) by the browser
build with -DMIRAL_WEB_BENCH=ON, and the native ones, run one after the other RUNS times
(default 3) and compared by CPU time per iteration (medians). With --before, the programs
of an older browser build are run in the same rounds.

    emcmake cmake -S . -B build-web-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_WEB_BENCH=ON
    cmake --build build-web-bench
    bench/bench_wasm.py [WEB_BENCH_BUILD] [NATIVE_BUILD] [--before OLD_WEB_BENCH_BUILD] [--filter REGEX]

WEB_BENCH_BUILD defaults to build-web-bench, NATIVE_BUILD to build (its bench/bench_*).
"""
import argparse
import collections
import os
import re
import statistics
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
PROGRAMS = ["bench_fx", "bench_present", "bench_scenes", "bench_music"]
# An aggregate line of Google Benchmark and of the stand-in alike: NAME_median WALL CPU.
MEDIAN = re.compile(r"^(\S+)_median\s+([\d.]+) (\w+)\s+([\d.]+) (\w+)")
UNITS = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}


def cpu_micros(command, cwd=None):
    """CPU microseconds per iteration of each benchmark the command reports."""
    out = subprocess.run(command, cwd=cwd, capture_output=True, text=True).stdout
    figures = {}
    for line in out.splitlines():
        match = MEDIAN.match(line)
        if match:
            figures[match.group(1)] = float(match.group(4)) * UNITS[match.group(5)]
    return figures


def main():
    parser = argparse.ArgumentParser(description="The passes in Node.js's V8 beside the native ones.")
    parser.add_argument("web", nargs="?", default=os.path.join(ROOT, "build-web-bench"))
    parser.add_argument("native", nargs="?", default=os.path.join(ROOT, "build"))
    parser.add_argument("--before", help="an older build with -DMIRAL_WEB_BENCH=ON, measured in the same rounds")
    parser.add_argument("--filter", default=".", help="benchmarks whose names match this regular expression")
    args = parser.parse_args()
    runs = int(os.environ.get("RUNS", "3"))

    columns = [("before", args.before)] if args.before else []
    columns += [("browser", args.web), ("native", args.native)]
    programs = []
    for program in PROGRAMS:
        paths = {name: os.path.join(os.path.abspath(folder), "bench", program + ("" if name == "native" else ".js"))
                 for name, folder in columns}
        if all(os.path.isfile(path) for path in paths.values()):
            programs.append((program, paths))
        else:
            print(f"bench_wasm: {program} left out: " +
                  ", ".join(path for path in paths.values() if not os.path.isfile(path)) + " missing")
    if not programs:
        sys.exit("bench_wasm: nothing to run (build the browser's benchmark programs with -DMIRAL_WEB_BENCH=ON)")

    figures = collections.defaultdict(lambda: collections.defaultdict(list))
    filter_flag = f"--benchmark_filter={args.filter}"
    for _ in range(runs):
        for program, paths in programs:
            for name, path in paths.items():
                if name == "native":
                    command = [path, filter_flag, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"]
                else:
                    # Node.js 18 and later fetch() the .wasm, which does not work for files.
                    command = ["node", "--no-experimental-fetch", os.path.basename(path), filter_flag]
                for benchmark, micros in cpu_micros(command, cwd=os.path.dirname(path)).items():
                    figures[benchmark][name].append(micros)

    load = "load %.2f %.2f %.2f" % os.getloadavg()
    names = [name for name, _ in columns]
    print(f"CPU microseconds per iteration, medians of {runs} rounds    [{load}]")
    print(f"{'benchmark':34}" + "".join(f"{name:>12}" for name in names) + f"{'browser/native':>16}")
    for benchmark, by_column in figures.items():
        cells = [statistics.median(by_column[name]) if by_column[name] else None for name in names]
        line = f"{benchmark:34}" + "".join(f"{cell:12.1f}" if cell is not None else f"{'-':>12}" for cell in cells)
        browser, native = cells[-2], cells[-1]
        if browser is not None and native:
            line += f"{browser / native:15.2f}x"
        print(line)


if __name__ == "__main__":
    main()
