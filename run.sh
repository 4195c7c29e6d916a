#!/usr/bin/env bash
# MIRAL's one entry point for a fresh Debian or Ubuntu machine.
#
#   ./run.sh show              install what is missing, build (Release), play the show;
#                              without a display, render it to miral.mp4 instead
#   ./run.sh test [PART...]    install what is missing, build, run the tests: every part by
#                              default, or only the parts named:
#                                linux      the suite in Release
#                                sanitized  the suite with AddressSanitizer and UBSan
#                                tsan       the threaded tests with ThreadSanitizer
#                                fuzz       each fuzz target for a short run (60 s)
#                                web        the browser build in a headless Chromium
#                                windows    the Windows build under Wine (suites, tools
#                                           against Linux, miral.exe under Xvfb)
#   ./run.sh fuzz [SECONDS]    build the fuzz targets into build-fuzz/ and run each for
#                              SECONDS (default 60) from its corpus
#   ./run.sh web [--port N]    build the show for the browser into dist/web/ and serve it
#                              on http://127.0.0.1:N/ (default 8080) until interrupted
#   ./run.sh windows           cross-build the Windows programs (MinGW-w64, Release, fully
#                              static) into dist/windows/: miral.exe, miral-render.exe,
#                              xmrender.exe
#   ./run.sh golden            build, rewrite the reference files of tests/golden from what
#                              the show and the music engine produce now, show what changed
#
# MIRAL_WERROR=1 builds with warnings as errors (CI sets it).
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
jobs=$(nproc 2>/dev/null || echo 2)

build_packages=(cmake ninja-build g++ pkg-config libsdl2-dev zlib1g-dev)
show_packages=(ffmpeg)
test_packages=(libgtest-dev libbenchmark-dev ffmpeg python3 xvfb xauth xdotool)
fuzz_packages=(clang libclang-rt-14-dev)
web_packages=(cmake ninja-build emscripten nodejs python3)
web_test_packages=(chromium)
windows_packages=(cmake ninja-build g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest)
windows_test_packages=(wine wine64 xvfb xdotool imagemagick python3)
# The test suites that are portable to Windows (folders of tests/ and tests/tools/).
windows_suites='math|fx|gfx|platform|app|tune|golden|windows'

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

configure_and_build() {  # build-dir, extra cmake arguments... [-- extra build arguments...]
    local dir=$1 configure=() build=()
    shift
    while [ $# -gt 0 ] && [ "$1" != -- ]; do configure+=("$1"); shift; done
    [ $# -gt 0 ] && shift && build=("$@")
    local strict=()
    [ -n "${MIRAL_WERROR:-}" ] && strict=(-DMIRAL_WERROR=ON)
    cmake -S . -B "$dir" -G Ninja "${strict[@]}" "${configure[@]}"
    cmake --build "$dir" -j "$jobs" "${build[@]}"
}

say() { printf '\n=== run.sh: %s\n' "$*" >&2; }

# The tests that run threads against each other carry the CTest label "threads" (each
# suite's CMakeLists.txt names them): wave output start, stop and position, the demo
# thread's start, end and Escape, the player handed between the demo and the audio
# thread, the whole headless show to its natural end with all its threads (at one frame a
# second of its virtual clock, so ThreadSanitizer sees every hand-over of a full run in a
# few seconds of clock), the renders.

fuzz_targets=(fuzz_xm_load fuzz_xm_play fuzz_bmp fuzz_resource)

test_linux() {
    say "tests in Release"
    configure_and_build build -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON
    ctest --test-dir build --output-on-failure -j "$jobs"
}

test_sanitized() {
    say "tests with AddressSanitizer and UBSan"
    configure_and_build build-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_SANITIZE=ON -DMIRAL_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-sanitized --output-on-failure -j "$jobs"
}

test_tsan() {
    say "threaded tests with ThreadSanitizer"
    configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_TSAN=ON -DMIRAL_BUILD_BENCH=OFF
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
}

# Runs every fuzz target for $1 seconds from its corpus: build-fuzz/corpus/<target>, where
# the fuzzer keeps what it finds, read together with the committed seeds and regressions
# and the shared corpus of real modules when it is there. A crash, leak, timeout (10 s for
# one input) or an allocation over 2 GB stops the target and fails the run, naming the
# saved input.
run_fuzz() {
    local seconds=$1 failed=0 root
    root=$(pwd)
    install_missing "${build_packages[@]}" "${fuzz_packages[@]}"
    say "fuzz targets, ${seconds} s each"
    CC=clang CXX=clang++ configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_FUZZ=ON \
        -DMIRAL_BUILD_TESTS=OFF -DMIRAL_BUILD_BENCH=OFF -- --target "${fuzz_targets[@]}"
    for target in "${fuzz_targets[@]}"; do
        # Absolute paths: a target may work in a folder of its own while an input runs.
        local corpus=$root/build-fuzz/corpus/$target artifacts=$root/build-fuzz/artifacts/$target
        local log=$root/build-fuzz/$target.log
        mkdir -p "$corpus" "$artifacts"
        local seeds=("$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target") extra=()
        case "$target" in
        fuzz_xm_*)
            extra=(-dict="$root/tests/fuzz/xm.dict" -max_len=65536)
            [ -d ../shared/corpus/xm ] && seeds+=("$(cd ../shared/corpus/xm && pwd)")
            ;;
        esac
        echo "run.sh: $target for ${seconds} s" >&2
        if ! build-fuzz/tests/fuzz/"$target" "${extra[@]}" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
            "$corpus" "${seeds[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            local saved
            saved=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
            if [ -n "$saved" ]; then
                echo "run.sh: $target found a fault; the input is saved as $saved" >&2
                echo "run.sh: replay it with build-fuzz/tests/fuzz/$target $saved" >&2
            else
                echo "run.sh: $target failed without saving an input; see $log" >&2
            fi
            failed=1
        else
            grep -E '^stat::number_of_executed_units|^Done' "$log" | tail -n 2 >&2 || true
        fi
    done
    return $failed
}

# The browser build: WebAssembly with threads, in build-web/, copied to dist/web/.
build_web() {
    install_missing "${web_packages[@]}"
    # emcc runs its JavaScript tools on the machine's Node.js; one that is not Debian's
    # does not look where Debian's acorn module lives.
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    emcmake cmake -S . -B build-web -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build-web -j "$jobs"
    rm -rf dist/web
    mkdir -p dist/web
    local page=build-web/src/platform/web
    cp "$page/index.html" "$page/miral-page.js" "$page/miral-audio.js" \
       "$page/miral.js" "$page/miral.wasm" "$page/miral.worker.js" dist/web/
}

# The Windows programs, cross-built with MinGW-w64 into build-windows/ and dist/windows/.
build_windows() {  # ON to build the test suites too
    install_missing "${windows_packages[@]}"
    configure_and_build build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS="${1:-OFF}" -DMIRAL_BUILD_BENCH=OFF \
        "-DMIRAL_TEST_FOLDERS=$windows_suites"
    rm -rf dist/windows
    mkdir -p dist/windows
    cp build-windows/src/miral.exe build-windows/tools/miral-render/miral-render.exe \
       build-windows/tools/xmrender/xmrender.exe dist/windows/
}

# The Windows part of the suite: the Windows build under Wine, its tools against the
# Linux ones.
test_windows() {
    say "the Windows build under Wine"
    install_missing "${windows_test_packages[@]}"
    build_windows ON
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON >/dev/null
    cmake --build build -j "$jobs" --target miral-render xmrender
    tests/windows/run-wine-tests.sh build-windows build
}

# The browser part of the suite: the page in a headless Chromium, its still frames
# against the native renderer's pictures.
test_web() {
    say "the browser build in a headless Chromium"
    # The still frames are compared with the native renderer's: build at least that.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON >/dev/null
    cmake --build build -j "$jobs" --target miral-render
    build_web
    install_missing "${web_test_packages[@]}"
    python3 tests/web/web_test.py --page dist/web --render build/tools/miral-render/miral-render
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
    parts=("${@:2}")
    [ ${#parts[@]} -eq 0 ] && parts=(linux windows sanitized tsan fuzz web)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    for part in "${parts[@]}"; do
        case "$part" in
        linux) test_linux ;;
        sanitized) test_sanitized ;;
        tsan) test_tsan ;;
        fuzz) run_fuzz 60 ;;
        web) test_web ;;
        windows) test_windows ;;
        *)
            echo "run.sh: no test part '$part' (linux, windows, sanitized, tsan, fuzz, web)" >&2
            exit 2
            ;;
        esac
    done
    say "every test part passed: ${parts[*]}"
    ;;
windows)
    build_windows OFF
    echo "run.sh: the Windows programs are in $(pwd)/dist/windows/ ($(du -h dist/windows/miral.exe | cut -f1) miral.exe)" >&2
    ;;
fuzz)
    seconds=${2:-60}
    case "$seconds" in
    '' | *[!0-9]*)
        echo "run.sh: fuzz takes a number of seconds, not '$seconds'" >&2
        exit 2
        ;;
    esac
    run_fuzz "$seconds"
    ;;
web)
    port=8080
    shift
    while [ $# -gt 0 ]; do
        case "$1" in
        --port)
            [ $# -ge 2 ] || { echo "run.sh: --port needs a number" >&2; exit 2; }
            port=$2
            shift 2
            ;;
        --port=*) port=${1#--port=}; shift ;;
        *) echo "run.sh: unknown argument '$1' (usage: ./run.sh web [--port N])" >&2; exit 2 ;;
        esac
    done
    if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "$port" -gt 65535 ]; then
        echo "run.sh: --port wants a port number from 0 to 65535, not '$port'" >&2
        exit 2
    fi
    build_web
    exec python3 src/platform/web/serve.py --port "$port" dist/web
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
    echo "usage: ./run.sh show | test [linux|windows|sanitized|tsan|fuzz|web ...] | fuzz [SECONDS] | web [--port N] | windows | golden" >&2
    exit 2
    ;;
esac
