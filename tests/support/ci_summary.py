#!/usr/bin/env python3
"""One line per failed check, for the summary that ends a failed test run.

    ci_summary.py PART junit FILE     CTest's JUnit file (ctest --output-junit)
    ci_summary.py PART unittest LOG   the log of a Python unittest run (verbosity 2)
    ci_summary.py PART checks LOG     a log of "FAIL  what went wrong" lines (the Wine tests)
    ci_summary.py PART build LOG      a part's whole log: its "FAIL  " lines, or when it
                                      failed before its checks ran, the first compiler or
                                      build error

Each line reads "PART: TEST: REASON", the reason cut to one line. Prints nothing when
the file holds no failure; never fails itself (a summary must not hide the run's end).
"""
import re
import sys
import xml.etree.ElementTree as ET

WIDTH = 200

# Lines that say why a GoogleTest or sanitized test failed, most telling first.
REASONS = [
    re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)"),
    re.compile(r"WARNING: ThreadSanitizer"),
    re.compile(r"runtime error:"),
    re.compile(r": Failure$"),
    re.compile(r"(Segmentation fault|Aborted|terminate called)"),
]


def one_line(text):
    text = " ".join(text.split())
    return text if len(text) <= WIDTH else text[: WIDTH - 3] + "..."


def gtest_reason(output, seconds):
    lines = [l for l in output.splitlines() if l.strip()]
    for pattern in REASONS:
        for i, line in enumerate(lines):
            if pattern.search(line):
                if line.endswith(": Failure"):
                    # "file:line: Failure" then the assertion's own words.
                    return one_line(line + " " + " ".join(lines[i + 1 : i + 4]))
                return one_line(line)
    if lines:
        return one_line(lines[-1])
    return f"no output in {seconds:.0f} s (ended by the time limit, or killed)"


def junit(part, path):
    root = ET.parse(path).getroot()
    for case in root.iter("testcase"):
        if case.get("status") != "fail":
            continue
        out = case.findtext("system-out") or ""
        seconds = float(case.get("time") or 0)
        print(f"{part}: {case.get('name')}: {gtest_reason(out, seconds)}")


def unittest_log(part, path):
    text = open(path, errors="replace").read()
    # Blocks: "FAIL: test_x (module.Class)" or "ERROR: ...", a rule, the traceback,
    # up to the next rule of = or -.
    blocks = re.split(r"^={20,}$", text, flags=re.M)
    for block in blocks[1:]:
        head = re.match(r"\s*(FAIL|ERROR): (\S+)(.*)", block)
        if not head:
            continue
        body = re.split(r"^-{20,}$", block, flags=re.M)
        trace = body[1] if len(body) > 1 else ""
        lines = [l for l in trace.splitlines() if l.strip()]
        reason = lines[-1] if lines else head.group(1)
        print(f"{part}: {head.group(2)}{one_line(head.group(3))}: {one_line(reason)}")


def checks_log(part, path):
    for line in open(path, errors="replace"):
        if line.startswith("FAIL "):
            print(f"{part}: {one_line(line[5:])}")


def build_log(part, path):
    lines = open(path, errors="replace").read().splitlines()
    failed = [line for line in lines if line.startswith("FAIL ")]
    for line in failed:
        print(f"{part}: {one_line(line[5:])}")
    if failed:
        return
    for pattern in (r"error:", r"^FAILED:", r"CMake Error", r"^E: |Unable to locate"):
        for line in lines:
            if re.search(pattern, line):
                print(f"{part}: failed before its checks ran: {one_line(line)}")
                return
    tail = [l for l in lines if l.strip()][-1:] or ["no output"]
    print(f"{part}: failed before its checks ran: {one_line(tail[0])}")


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    part, kind, path = sys.argv[1:]
    handlers = {"junit": junit, "unittest": unittest_log, "checks": checks_log, "build": build_log}
    try:
        handlers[kind](part, path)
    except Exception as error:  # the summary must never be what fails
        print(f"{part}: (no summary of {path}: {error})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
