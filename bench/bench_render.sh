#!/usr/bin/env bash
# Times miral-render on the whole show (158 s at 60 fps, 9482 frames):
#   memory  every frame through the gamma ramp to screen colours, nothing encoded
#           (miral-render with no output option); target 8 s of wall time
#   video   the full export, H.264 + AAC through ffmpeg (--video); target 60 s
#   scenes  the show alone, no picture converted (--frames at the end of each
#           scene), in CPU seconds of the whole process (steadier than wall time on a
#           shared machine): where the show's own frame cost lies
#   ratio   the memory render's time per frame, wall and CPU, against a plain copy of
#           one frame (bench_present's BM_MemcpyFrame, median of 5) measured right after
#           it; target: at most 40 copies a frame
# The targets hold for the project's 2-core machine; other work on it shows up in the
# figures, so the memory render is timed RUNS times (default 3) and the best is kept.
#
# usage: bench/bench_render.sh [BUILD_DIR]     (default: build)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
program="$build/tools/miral-render/miral-render"
runs=${RUNS:-3}
if [ ! -x "$program" ]; then
    echo "bench_render: $program is missing; build it with: cmake --build $build --target miral-render" >&2
    exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/bench-render-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM

# Wall seconds of one run of the program with the given arguments.
seconds() {
    start=$(date +%s.%N)
    "$program" --quiet "$@"
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }'
}

verdict() {  # figure target
    echo "$1 $2" | awk '{ print ($1 <= $2) ? "within the target" : "OVER the target" }'
}

all=""
i=0
while [ "$i" -lt "$runs" ]; do
    all="$all $(seconds)"
    i=$((i + 1))
done
best=$(echo "$all" | tr ' ' '\n' | grep . | sort -n | head -1)
echo "memory: $best s (best of$all) for 9482 frames, target 8 s: $(verdict "$best" 8)"

# CPU seconds (user + system) of one run.
cpuSeconds() {
    local TIMEFORMAT='%U %S'
    { time "$program" --quiet "$@" 2>/dev/null; } 2>&1 | awk '{ printf "%.2f", $1 + $2 }'
}

copier="$build/bench/bench_present"
if [ -x "$copier" ]; then
    cpu=$(cpuSeconds)
    # BM_MemcpyFrame's median: wall and CPU nanoseconds.
    copy=$("$copier" --benchmark_filter=MemcpyFrame --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
        awk '/_median/ { print $2, $4 }')
    echo "$best $cpu $copy" | awk '{
        wall = $1 / 9482 * 1e9 / $3; cpu = $2 / 9482 * 1e9 / $4
        printf "ratio: a frame of the memory render costs %.1f frame copies of wall time (copy %.1f us) and %.1f of CPU time (%.2f s of CPU, copy %.1f us), target 40: %s\n",
            wall, $3 / 1000, cpu, $2, $4 / 1000, (cpu <= 40) ? "within the target (by CPU time)" : "OVER the target" }'
else
    echo "ratio: not measured, $copier is missing (cmake --build $build --target bench_present)"
fi

previous=0
start=0
for end in 73 128 146.7 158; do
    s=$(cpuSeconds --frames "$end" --png "$scratch/scenes")
    echo "scenes: the show from $start to $end s: $(echo "$s $previous" | awk '{ printf "%.2f", $1 - $2 }') s of CPU ($s s from the start)"
    previous=$s
    start=$end
done

if command -v ffmpeg >/dev/null 2>&1; then
    s=$(seconds --video "$scratch/show.mp4")
    size=$(stat -c %s "$scratch/show.mp4")
    echo "video: $s s for the whole show ($((size / 1048576)) MiB), target 60 s: $(verdict "$s" 60)"
else
    echo "video: not measured, ffmpeg is missing (apt-get install ffmpeg)"
fi
