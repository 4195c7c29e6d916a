#!/usr/bin/env bash
# MIRAL's one entry point for a fresh Debian or Ubuntu machine.
#
#   ./run.sh show             install what is missing, build (Release), play the show;
#                             without a display, render it to miral.mp4 instead
#   ./run.sh test             install what is missing, build, run the whole test suite
#   ./run.sh test-sanitized   the same suite built with AddressSanitizer and UBSan
#   ./run.sh golden           build, rewrite the reference files of tests/golden from what
#                             the show and the music engine produce now, show what changed
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
jobs=$(nproc 2>/dev/null || echo 2)

build_packages=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev)
show_packages=(ffmpeg)
test_packages=(libgtest-dev libbenchmark-dev ffmpeg python3)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [ "$(id -u)" -eq 0 ]; then
        echo "run.sh: installing ${missing[*]}" >&2
        DEBIAN_FRONTEND=noninteractive apt-get update -qq
        DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
    elif command -v sudo >/dev/null 2>&1; then
        echo "run.sh: installing ${missing[*]} (sudo)" >&2
        sudo DEBIAN_FRONTEND=noninteractive apt-get update -qq
        sudo DEBIAN_FRONTEND=noninteractive "${cmd[@]}"
    else
        echo "run.sh: missing packages; install them as root, then run me again:" >&2
        echo "  apt-get update && ${cmd[*]}" >&2
        exit 1
    fi
}

configure_and_build() {  # build-dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$jobs"
}

case "$mode" in
show)
    install_missing "${build_packages[@]}" "${show_packages[@]}"
    configure_and_build build -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=OFF -DMIRAL_BUILD_BENCH=OFF
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec build/src/miral "${@:2}"
    fi
    echo "run.sh: no display (no X or Wayland session): rendering the show to miral.mp4 instead" >&2
    build/tools/miral-render/miral-render --video miral.mp4
    echo "run.sh: the show is in $(pwd)/miral.mp4" >&2
    ;;
test)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build build -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON
    ctest --test-dir build --output-on-failure -j "$jobs"
    ;;
test-sanitized)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build build-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_SANITIZE=ON -DMIRAL_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-sanitized --output-on-failure -j "$jobs"
    ;;
golden)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON
    cmake --build build -j "$jobs" --target test_golden
    MIRAL_REGENERATE_GOLDEN=1 ctest --test-dir build --output-on-failure -j "$jobs" -R golden
    echo "run.sh: tests/golden now holds what this build produces; what changed:" >&2
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git diff --stat -- tests/golden
        git status --short -- tests/golden | grep '^??' || true
    fi
    echo "run.sh: commit them only on purpose, saying what output changed and why" >&2
    ;;
*)
    echo "usage: ./run.sh show | test | test-sanitized | golden" >&2
    exit 2
    ;;
esac
