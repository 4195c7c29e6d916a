#!/usr/bin/env bash
# MIRAL's one entry point for a fresh Debian or Ubuntu machine.
#
#   ./run.sh show             install what is missing, build (Release), play the show;
#                             without a display, render it to miral.mp4 instead
#   ./run.sh test             install what is missing, build, run the whole test suite
#   ./run.sh test web         only the browser part of the suite
#   ./run.sh test-sanitized   the same suite built with AddressSanitizer and UBSan
#   ./run.sh web [--port N]   build the show for the browser into dist/web/ and serve it on
#                             http://127.0.0.1:N/ (default 8080) until interrupted
set -euo pipefail
cd "$(dirname "$0")"

mode=${1:-}
jobs=$(nproc 2>/dev/null || echo 2)

build_packages=(cmake ninja-build g++ pkg-config libsdl2-dev libpng-dev)
show_packages=(ffmpeg)
test_packages=(libgtest-dev libbenchmark-dev ffmpeg python3)
web_packages=(cmake ninja-build emscripten nodejs python3)
web_test_packages=(chromium)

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

# The browser part of the suite: the page in a headless Chromium, its still frames
# against the native renderer's pictures.
test_web() {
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
    part=${2:-}
    if [ -n "$part" ] && [ "$part" != web ]; then
        echo "run.sh: unknown part of the suite '$part' (usage: ./run.sh test [web])" >&2
        exit 2
    fi
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    if [ "$part" = web ]; then
        # The still frames are compared with the native renderer's: build only that.
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON
        cmake --build build -j "$jobs" --target miral-render
    else
        configure_and_build build -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON
        ctest --test-dir build --output-on-failure -j "$jobs"
    fi
    test_web
    ;;
test-sanitized)
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    configure_and_build build-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_SANITIZE=ON -DMIRAL_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir build-sanitized --output-on-failure -j "$jobs"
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
*)
    echo "usage: ./run.sh show | test [web] | test-sanitized | web [--port N]" >&2
    exit 2
    ;;
esac
