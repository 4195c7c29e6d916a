# shellcheck shell=bash
# How a fuzz target is run, read by ./run.sh fuzz and bench/fuzz_rate.sh so that the
# figures the bench gives are those of the runs CI makes. Sourced by bash, not run.

# fuzz_options ROOT TARGET: sets fuzz_seeds to the folders the target reads its seeds
# from (the committed seeds, the regressions and, for the XM targets, the shared corpus of
# real modules when it is there), and fuzz_args to its arguments: the dictionary and input
# size limit of the XM targets, 10 s for one input, 2 GB of memory. Paths are absolute: a
# target may work in a folder of its own while an input runs.
fuzz_options() {  # ROOT TARGET
    local root=$1 target=$2
    fuzz_seeds=("$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target")
    fuzz_args=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048)
    case "$target" in
    fuzz_xm_*)
        fuzz_args+=(-dict="$root/tests/fuzz/xm.dict" -max_len=65536)
        if [ -d "$root/../shared/corpus/xm" ]; then
            fuzz_seeds+=("$(cd "$root/../shared/corpus/xm" && pwd)")
        fi
        ;;
    esac
}
