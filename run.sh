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
#                                web        the browser build in a headless Chromium,
#                                           from ./run.sh web's server and from the web
#                                           archive on a plain static server
#                                windows    the Windows build under Wine (suites, tools
#                                           against Linux, miral.exe under Xvfb, the
#                                           Windows archive)
#                                release    the Linux archive run outside the checkout,
#                                           and a second release from fresh build
#                                           folders giving the same bytes
#   ./run.sh fuzz [SECONDS]    build the fuzz targets into build-fuzz/ and run each for
#                              SECONDS (default 60) from its corpus
#   ./run.sh web [--port N]    build the show for the browser into dist/web/ and serve it
#                              on http://127.0.0.1:N/ (default 8080) until interrupted
#   ./run.sh windows           cross-build the Windows programs (MinGW-w64, Release, fully
#                              static) into dist/windows/: miral.exe, miral-render.exe,
#                              xmrender.exe
#   ./run.sh release           build everything in Release and write the release archives
#                              into dist/release/: miral-VERSION-windows-x64.zip,
#                              miral-VERSION-web.zip, miral-VERSION-linux-x86_64.tar.gz
#                              (VERSION from the file VERSION), with SHA256SUMS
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
release_packages=(python3 binutils)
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

# What failed, one line per check ("part: test: reason"), gathered while the parts run
# and printed at the very end of the run, where a CI log's last lines show it.
logs=$(pwd)/build-logs
failure_list=$logs/failures.txt

# Runs CTest in build folder $2 for part $1 (more ctest arguments after); a failure adds
# each failed test with its reason to the list.
run_ctest() {
    local part=$1 dir=$2
    shift 2
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit "$logs/$part.junit.xml" "$@" && return 0
    python3 tests/support/ci_summary.py "$part" junit "$logs/$part.junit.xml" >>"$failure_list"
    return 1
}

# Runs test part $1 in a subshell of its own (so that one failure ends the part, not the
# run), its output also kept in build-logs/PART.log. A part that fails without naming a
# failed check (a build error, a missing package) is named by its first error line.
run_part() {
    local part=$1 before status
    before=$(wc -l <"$failure_list")
    set +e
    (set -e; "test_$part") 2>&1 | tee "$logs/$part.log"
    status=${PIPESTATUS[0]}
    set -e
    [ "$status" -eq 0 ] && return 0
    if [ "$(wc -l <"$failure_list")" -eq "$before" ]; then
        python3 tests/support/ci_summary.py "$part" build "$logs/$part.log" >>"$failure_list"
    fi
    return 1
}

fuzz_targets=(fuzz_xm_load fuzz_xm_play fuzz_xm_render fuzz_bmp fuzz_resource)
# shellcheck source-path=SCRIPTDIR source=tests/fuzz/options.sh
. tests/fuzz/options.sh

test_linux() {
    say "tests in Release"
    configure_and_build build -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON
    run_ctest linux build
}

test_sanitized() {
    say "tests with AddressSanitizer and UBSan"
    configure_and_build build-sanitized -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_SANITIZE=ON -DMIRAL_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 run_ctest sanitized build-sanitized
}

# The tests that run threads against each other carry the CTest label "threads" (each
# suite's CMakeLists.txt names them): wave output start, stop and position, the demo
# thread's start, end and Escape, the player handed between the demo and the audio
# thread, the whole headless show to its natural end with all its threads (at one frame a
# second of its virtual clock, so ThreadSanitizer sees every hand-over of a full run in a
# few seconds of clock), the renders.
test_tsan() {
    say "threaded tests with ThreadSanitizer"
    configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIRAL_TSAN=ON -DMIRAL_BUILD_BENCH=OFF
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan build-tsan -L threads
}

# Runs every fuzz target for $1 seconds from its corpus: build-fuzz/corpus/<target>, where
# the fuzzer keeps what it finds, read together with the committed seeds and regressions
# and the shared corpus of real modules when it is there (tests/fuzz/options.sh). A crash,
# leak, timeout (10 s for one input) or an allocation over 2 GB stops the target and fails
# the run, naming the saved input.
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
        fuzz_options "$root" "$target"
        echo "run.sh: $target for ${seconds} s" >&2
        if ! build-fuzz/tests/fuzz/"$target" "${fuzz_args[@]}" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="$artifacts/" "$corpus" "${fuzz_seeds[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            local saved
            saved=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
            local what
            what=$(grep -m1 -E '^(==[0-9]+==ERROR|SUMMARY): ' "$log" | sed 's/^==[0-9]*==//' || true)
            if [ -n "$saved" ]; then
                echo "run.sh: $target found a fault; the input is saved as $saved" >&2
                echo "run.sh: replay it with build-fuzz/tests/fuzz/$target $saved" >&2
                echo "fuzz: $target: ${what:-a fault}; input saved as $saved" >>"${failure_list:-/dev/null}"
            else
                echo "run.sh: $target failed without saving an input; see $log" >&2
                echo "fuzz: $target: failed without saving an input (${what:-see $log})" >>"${failure_list:-/dev/null}"
            fi
            failed=1
        else
            grep -E '^stat::number_of_executed_units|^Done' "$log" | tail -n 2 >&2 || true
        fi
    done
    return $failed
}

test_fuzz() { run_fuzz 60; }

# The browser build: WebAssembly with threads, in $1 (default build-web/).
build_web() {  # [build-dir]
    install_missing "${web_packages[@]}"
    # emcc runs its JavaScript tools on the machine's Node.js; one that is not Debian's
    # does not look where Debian's acorn module lives.
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    emcmake cmake -S . -B "${1:-build-web}" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "${1:-build-web}" -j "$jobs"
}

# What the page is made of: the files a static host serves.
web_page_files=(index.html miral-page.js miral-audio.js miral-service-worker.js miral.js miral.wasm miral.worker.js)

copy_web_page() {  # web-build-dir, folder (made anew)
    rm -rf "$2"
    mkdir -p "$2"
    for file in "${web_page_files[@]}"; do cp "$1/src/platform/web/$file" "$2/"; done
}

# The Windows programs, cross-built with MinGW-w64 in Release.
build_windows() {  # ON to build the test suites too, [build-dir] (default build-windows/)
    install_missing "${windows_packages[@]}"
    configure_and_build "${2:-build-windows}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS="${1:-OFF}" -DMIRAL_BUILD_BENCH=OFF \
        "-DMIRAL_TEST_FOLDERS=$windows_suites"
}

copy_windows_programs() {  # windows-build-dir, folder
    mkdir -p "$2"
    cp "$1/src/miral.exe" "$1/tools/miral-render/miral-render.exe" "$1/tools/xmrender/xmrender.exe" "$2/"
}

# The Linux programs of a release: Release, no tests.
build_linux_release() {  # build-dir
    install_missing "${build_packages[@]}"
    configure_and_build "$1" -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=OFF -DMIRAL_BUILD_BENCH=OFF \
        -- --target miral miral-render xmrender
}

# --- Release archives --------------------------------------------------------------------
# Each archive holds one folder named after it: the programs (or the page), README.txt
# (tools/release/README.txt.in with the version, then LICENSE) and miral.png, a still of
# the show. tools/release/pack.py writes them with fixed times, owners and order.

version=$(head -n 1 VERSION)
release_still_at=56  # the title over the tunnel's glow

# The one time every archived file carries: SOURCE_DATE_EPOCH when set, else the last
# commit's, so that two runs on one commit give the same bytes.
release_epoch() {
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "$SOURCE_DATE_EPOCH"
    else
        git log -1 --format=%ct 2>/dev/null || echo 315532800
    fi
}

# The archives of one run are put together in OUT-DIR/stage/: first the still, rendered
# by the native miral-render $1, as OUT-DIR/stage/miral.png.
render_still() {  # miral-render, out-dir
    local frames
    frames=$(mktemp -d "${TMPDIR:-/tmp}/miral-still.XXXXXX")
    "$1" --frames "$release_still_at" --png "$frames" --quiet
    mkdir -p "$2/stage"
    mv "$frames"/t*.png "$2/stage/miral.png"
    rm -rf "$frames"
}

# Makes the folder OUT-DIR/stage/NAME (empty) for an archive's files.
stage_folder() {  # out-dir, name
    rm -rf "$1/stage/$2"
    mkdir -p "$1/stage/$2"
}

# Adds README.txt and the still to a staged folder, packs it into OUT-DIR/NAME.EXT, and
# removes the staged copy. Zip archives get Windows line ends in the text.
pack_stage() {  # out-dir, name, zip|tar.gz
    local folder=$1/stage/$2
    { sed "s/@VERSION@/$version/g" tools/release/README.txt.in; cat LICENSE; } >"$folder/README.txt"
    [ "$3" = zip ] && sed -i 's/$/\r/' "$folder/README.txt"
    cp "$1/stage/miral.png" "$folder/miral.png"
    chmod 644 "$folder/README.txt" "$folder/miral.png"
    python3 tools/release/pack.py --epoch "$(release_epoch)" "$1/$2.$3" "$folder"
    rm -rf "$folder"
}

package_windows() {  # windows-build-dir, out-dir (with the still staged)
    local name=miral-$version-windows-x64
    stage_folder "$2" "$name"
    copy_windows_programs "$1" "$2/stage/$name"
    pack_stage "$2" "$name" zip
}

package_web() {  # web-build-dir, out-dir (with the still staged)
    local name=miral-$version-web
    stage_folder "$2" "$name"
    copy_web_page "$1" "$2/stage/$name"
    pack_stage "$2" "$name" zip
}

package_linux() {  # linux-build-dir, out-dir (with the still staged)
    local name=miral-$version-linux-x86_64
    local folder=$2/stage/$name
    stage_folder "$2" "$name"
    cp "$1/src/miral" "$1/tools/miral-render/miral-render" "$1/tools/xmrender/xmrender" "$folder/"
    strip --strip-all "$folder/miral" "$folder/miral-render" "$folder/xmrender"
    pack_stage "$2" "$name" tar.gz
}

# Builds everything in Release in build folders under $1 and writes the three archives
# and SHA256SUMS into $2.
release_all() {  # build-root, out-dir
    local root=$1 out=$2
    install_missing "${build_packages[@]}" "${windows_packages[@]}" "${web_packages[@]}" "${release_packages[@]}"
    say "release $version: the Linux programs"
    build_linux_release "$root/build-release"
    say "release $version: the Windows programs"
    build_windows OFF "$root/build-windows"
    say "release $version: the browser build"
    build_web "$root/build-web"
    say "release $version: the archives"
    rm -f "$out"/miral-*.zip "$out"/miral-*.tar.gz "$out/SHA256SUMS"
    render_still "$root/build-release/tools/miral-render/miral-render" "$out"
    package_windows "$root/build-windows" "$out"
    package_web "$root/build-web" "$out"
    package_linux "$root/build-release" "$out"
    rm -rf "$out/stage"
    (cd "$out" && sha256sum miral-"$version"-* >SHA256SUMS)
}

# The Windows part of the suite: the Windows build under Wine, its tools against the
# Linux ones.
test_windows() {
    say "the Windows build under Wine"
    install_missing "${windows_test_packages[@]}" "${release_packages[@]}"
    build_windows ON
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON >/dev/null
    cmake --build build -j "$jobs" --target miral-render xmrender
    # The Windows archive as ./run.sh release packs it, from this build.
    render_still build/tools/miral-render/miral-render build-windows/release
    package_windows build-windows build-windows/release
    tests/windows/run-wine-tests.sh build-windows build "build-windows/release/miral-$version-windows-x64.zip" \
        2>&1 | tee "$logs/windows.checks.log" && return 0
    python3 tests/support/ci_summary.py windows checks "$logs/windows.checks.log" >>"$failure_list"
    return 1
}

# The browser part of the suite: the page in a headless Chromium, its still frames
# against the native renderer's pictures.
test_web() {
    say "the browser build in a headless Chromium"
    # The still frames are compared with the native renderer's: build at least that.
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIRAL_BUILD_TESTS=ON -DMIRAL_BUILD_BENCH=ON >/dev/null
    cmake --build build -j "$jobs" --target miral-render
    build_web
    copy_web_page build-web dist/web
    # The web archive as ./run.sh release packs it, from this build.
    render_still build/tools/miral-render/miral-render build-web/release
    package_web build-web build-web/release
    install_missing "${web_test_packages[@]}"
    python3 tests/web/web_test.py --page dist/web --archive "build-web/release/miral-$version-web.zip" \
        --render build/tools/miral-render/miral-render 2>&1 | tee "$logs/web.checks.log" && return 0
    python3 tests/support/ci_summary.py web unittest "$logs/web.checks.log" >>"$failure_list"
    return 1
}

# The release part of the suite: a release run, its Linux archive from a folder outside
# the checkout, then a second run from fresh build folders that must give the same bytes.
test_release() {
    say "release archives"
    # Both runs take their time from here: a commit made meanwhile must not move it.
    local -x SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(release_epoch)
    release_all . dist/release
    tests/release/check-linux-archive.sh "dist/release/miral-$version-linux-x86_64.tar.gz" "$version"
    local second
    second=$(mktemp -d "${TMPDIR:-/tmp}/miral-release.XXXXXX")
    say "release archives: a second run from fresh build folders in $second"
    release_all "$second" "$second/release"
    local status=0
    python3 tests/release/compare_archives.py dist/release "$second/release" || status=1
    rm -rf "$second"
    return $status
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
    [ ${#parts[@]} -eq 0 ] && parts=(linux windows sanitized tsan fuzz web release)
    for part in "${parts[@]}"; do
        case "$part" in
        linux | sanitized | tsan | fuzz | web | windows | release) ;;
        *)
            echo "run.sh: no test part '$part' (linux, windows, sanitized, tsan, fuzz, web, release)" >&2
            exit 2
            ;;
        esac
    done
    install_missing "${build_packages[@]}" "${test_packages[@]}"
    mkdir -p "$logs"
    : >"$failure_list"
    failed_parts=()
    for part in "${parts[@]}"; do
        run_part "$part" || failed_parts+=("$part")
    done
    if [ ${#failed_parts[@]} -gt 0 ]; then
        say "FAILED: ${failed_parts[*]} (of ${parts[*]}); each failed check and its reason:"
        sed 's/^/  /' "$failure_list" >&2
        echo "run.sh: the parts' whole output is in $logs/" >&2
        exit 1
    fi
    say "every test part passed: ${parts[*]}"
    ;;
windows)
    build_windows OFF
    rm -rf dist/windows
    copy_windows_programs build-windows dist/windows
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
    copy_web_page build-web dist/web
    exec python3 src/platform/web/serve.py --port "$port" dist/web
    ;;
release)
    release_all . dist/release
    echo "run.sh: the release archives are in $(pwd)/dist/release/:" >&2
    (cd dist/release && for archive in miral-"$version"-*; do
        printf '  %-40s %9s bytes  sha256 %s\n' "$archive" "$(stat -c %s "$archive")" \
            "$(sha256sum "$archive" | cut -d' ' -f1)"
    done) >&2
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
    echo "usage: ./run.sh show | test [linux|windows|sanitized|tsan|fuzz|web|release ...] | fuzz [SECONDS] | web [--port N] | windows | release | golden" >&2
    exit 2
    ;;
esac
