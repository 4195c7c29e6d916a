#!/usr/bin/env bash
# How close xmrender's default render comes to openmpt123's, beside xmp's, on every module
# of a folder: the first SECONDS of each rendered by openmpt123 and xmp (both with linear
# interpolation, 44100 Hz, 16 bit) and by xmrender (auto rules), then compare-renders.py's
# spectral and envelope scores of ours and of xmp's against openmpt123's, and the length
# of one pass by xmrender and by openmpt123. A measurement, not a test.
#   bench/xmrender_vs_peers.sh BUILD_DIR [MODULE_DIR] [SECONDS]
# Needs openmpt123, xmp, python3 with numpy and compare-renders.py (COMPARE= overrides
# where it is looked for). Prints a Markdown table.
set -euo pipefail
build=$(cd "${1:?usage: xmrender_vs_peers.sh BUILD_DIR [MODULE_DIR] [SECONDS]}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
# The shared folder beside the project (beside a worktree's folder of worktrees too).
shared=$root/../shared
[ -d "$shared" ] || shared=$root/../../shared
modules=${2:-$shared/corpus/xm}
seconds=${3:-60}
compare=${COMPARE:-$shared/tools/compare-renders.py}
xmrender=$build/tools/xmrender/xmrender
# A Python with numpy (PYTHON= overrides): the first python3 on the path may lack it.
python=${PYTHON:-}
for candidate in python3 /usr/bin/python3; do
    [ -n "$python" ] || ! "$candidate" -c 'import numpy' 2>/dev/null || python=$candidate
done
[ -n "$python" ] || { echo "xmrender_vs_peers: no python3 with numpy (set PYTHON=)" >&2; exit 1; }
for tool in openmpt123 xmp; do
    command -v $tool >/dev/null || { echo "xmrender_vs_peers: $tool is not installed" >&2; exit 1; }
done
[ -x "$xmrender" ] || { echo "xmrender_vs_peers: no $xmrender (build it first)" >&2; exit 1; }
[ -f "$compare" ] || { echo "xmrender_vs_peers: no $compare (set COMPARE=)" >&2; exit 1; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# Seconds of a WAV file, from its header.
wav_seconds() { "$python" -c 'import sys, wave; w = wave.open(sys.argv[1]); print(w.getnframes() / w.getframerate())' "$1"; }
# "spectral envelope" of compare-renders.py's JSON.
scores() {
    "$python" "$compare" "$1" "$2" "$seconds" |
        "$python" -c 'import json, sys; d = json.load(sys.stdin); print("%.3f %.3f" % (d["spectral"], d["envelope"]))'
}

echo "| module | rules | ours spectral / envelope | xmp spectral / envelope | ours - xmp | ours s | openmpt123 s | length off |"
echo "|---|---|---|---|---|---|---|---|"
for f in "$modules"/*.xm; do
    b=$(basename "$f" .xm)
    # openmpt123 --render writes FILE.wav beside its input: render a link to it here.
    ln -s "$f" "$work/$b.xm"
    openmpt123 -q --render --samplerate 44100 --no-float --filter 2 --force "$work/$b.xm" >/dev/null 2>&1
    mv "$work/$b.xm.wav" "$work/$b.mpt.wav"
    xmp -q -i linear -f 44100 -t "$seconds" -o "$work/$b.xmp.wav" "$f" >/dev/null 2>&1
    "$xmrender" "$f" -o "$work/$b.ours.wav" 2>/dev/null
    rules=$("$xmrender" --info "$f" 2>/dev/null | sed -n 's/^  rules  *\([^(]*[^ (]\) *(.*/\1/p' | head -1)
    read -r os oe <<<"$(scores "$work/$b.mpt.wav" "$work/$b.ours.wav")"
    read -r xs xe <<<"$(scores "$work/$b.mpt.wav" "$work/$b.xmp.wav")"
    ours=$(wav_seconds "$work/$b.ours.wav")
    mpt=$(wav_seconds "$work/$b.mpt.wav")
    "$python" - "$b" "$rules" "$os" "$oe" "$xs" "$xe" "$ours" "$mpt" <<'EOF'
import sys
b, rules, os_, oe, xs, xe, ours, mpt = sys.argv[1:]
d = lambda a, b: f"{float(a) - float(b):+.3f}"
off = (float(ours) - float(mpt)) / float(mpt) * 100
print(f"| {b} | {rules} | {os_} / {oe} | {xs} / {xe} | {d(os_, xs)} / {d(oe, xe)} | {float(ours):.2f} | {float(mpt):.2f} | {off:+.2f} % |")
EOF
    rm -f "$work/$b".*
done
