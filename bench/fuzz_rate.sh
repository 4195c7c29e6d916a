#!/usr/bin/env bash
# Executions per second of CPU of one fuzz target on one core, run as ./run.sh fuzz runs
# it (the seeds and arguments of tests/fuzz/options.sh), but from a fresh corpus folder,
# so the figure does not depend on what earlier runs found. Target for fuzz_xm_play:
# 1,000 executions a second.
#
# usage: bench/fuzz_rate.sh TARGET [SECONDS] [BUILD_DIR]
#        (default 60 s; BUILD_DIR default build-fuzz, as ./run.sh fuzz builds it)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
target=${1:?usage: bench/fuzz_rate.sh TARGET [SECONDS] [BUILD_DIR]}
seconds=${2:-60}
build=${3:-"$root/build-fuzz"}
program="$build/tests/fuzz/$target"
case "$seconds" in
'' | *[!0-9]*) echo "fuzz_rate: SECONDS must be a whole number, not '$seconds'" >&2; exit 1 ;;
esac
if [ ! -x "$program" ]; then
    echo "fuzz_rate: $program is missing; build the fuzz targets with ./run.sh fuzz 1" >&2
    exit 1
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fuzz-rate-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir "$scratch/corpus" "$scratch/artifacts"

# shellcheck source-path=SCRIPTDIR/.. source=tests/fuzz/options.sh
. "$root/tests/fuzz/options.sh"
fuzz_options "$root" "$target"

# The run's CPU seconds (user + system) go to $scratch/cpu: on a machine shared with
# other work the wall clock counts the time the target waited for a core, so the target
# is judged on executions per CPU second, what one core of its own would give.
log=$scratch/log
status=0
TIMEFORMAT='%U %S'
{ time "$program" "${fuzz_args[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$scratch/artifacts/" "$scratch/corpus" "${fuzz_seeds[@]}" >"$log" 2>&1 || status=$?; } \
    2>"$scratch/cpu"
if [ "$status" -ne 0 ]; then
    tail -n 20 "$log" >&2
    echo "fuzz_rate: $target stopped on a fault; run ./run.sh fuzz to keep the input" >&2
    exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
elapsed=$(grep -m1 -o 'Done [0-9]* runs in [0-9]* second' "$log" | awk '{ print $5 }')
coverage=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | grep -o 'cov: [0-9]*' | awk '{ print $2 }')
cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$scratch/cpu")
echo "$target $runs $elapsed $cpu ${coverage:-?}" | awk '{
    wall = $3 > 0 ? $2 / $3 : 0
    rate = $4 > 0 ? $2 / $4 : 0
    printf "%s: %d executions in %d s (%.1f s of CPU), coverage %s edges: %.0f exec/s of CPU, %.0f of wall time",
           $1, $2, $3, $4, $5, rate, wall
    if ($1 ~ /^fuzz_xm_play$/) printf "; target 1000 exec/s: %s", (rate >= 1000 ? "within the target" : "UNDER the target")
    printf "\n"
}'
