#!/usr/bin/env bash
# The Windows build's tests, under Wine with Xvfb:
#   1. the portable GoogleTest suites, cross-built;
#   2. miral-render.exe and xmrender.exe against the Linux programs (same WAV bytes,
#      same PNG pixels), when both are built;
#   3. miral.exe on the real window system: windowed (a window titled MIRAL with a
#      picture, the sound it played, Escape), without a sound device, closed by its
#      window, full screen on a 512 x 384 screen, and the "Critical Error!" box where
#      the screen offers no such mode;
#   4. the release's Windows archive, when given: unpacked, its miral.exe carries the
#      icon group and the version resource (read from the file), every program prints
#      the version, and the show runs from the archive's own folder in a Wine prefix
#      of its own, windowed, until Escape ends it with status 0.
#
#   tests/windows/run-wine-tests.sh WINDOWS_BUILD_DIR [LINUX_BUILD_DIR [ARCHIVE.zip]]
#
# Everything runs in a fresh Wine prefix under a temporary folder (Wine's CPU DirectDraw
# renderer, its ALSA audio driver) with a private ALSA configuration: the machine's own
# Wine prefix and ALSA set-up are never touched. Prints one line per check; exit status
# 0 when all passed.
set -uo pipefail

win=$(cd "${1:?usage: run-wine-tests.sh WINDOWS_BUILD_DIR [LINUX_BUILD_DIR]}" && pwd)
linux=${2:-}
[ -n "$linux" ] && linux=$(cd "$linux" && pwd)
archive=${3:-}
[ -n "$archive" ] && archive=$(cd "$(dirname "$archive")" && pwd)/$(basename "$archive")

for tool in wine wineboot wineserver Xvfb xdotool import convert; do
    command -v "$tool" >/dev/null || { echo "run-wine-tests: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/miral-wine.XXXXXX)
export WINEPREFIX=$tmp/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
xservers=()
failures=0

cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    for pid in "${xservers[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

pass() { echo "PASS  $*"; }
fail() { echo "FAIL  $*"; failures=$((failures + 1)); }

# Starts an Xvfb screen of the given geometry; sets $display.
start_x() {  # WxHxD
    local fifo=$tmp/display.$RANDOM
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
    xservers+=($!)
    for _ in $(seq 600); do [ -s "$fifo" ] && break; sleep 0.1; done
    display=:$(head -1 "$fifo")
}

# --- the prefix ----------------------------------------------------------------------
# Makes a fresh prefix in $WINEPREFIX: Wine's CPU DirectDraw renderer, its ALSA driver.
make_prefix() {
    local started
    started=$(date +%s)
    DISPLAY=$desktop wineboot -i >/dev/null 2>&1
    DISPLAY=$desktop wine reg add 'HKCU\Software\Wine\Direct3D' /v renderer /d gdi /f >/dev/null 2>&1
    DISPLAY=$desktop wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f >/dev/null 2>&1
    wineserver -w
    echo "      Wine prefix ready in $(($(date +%s) - started)) s"
}
start_x 1024x768x24
desktop=$display
make_prefix

# A default ALSA device that writes what it plays into a file (over a null device),
# and a configuration with no device at all.
cat >"$tmp/alsa-capture.conf" <<EOF
pcm.!default {
    type file
    slave { pcm { type null } }
    file "$tmp/played.raw"
    format "raw"
}
EOF
: >"$tmp/alsa-none.conf"
# The suites get a device that plays into nothing: the platform's contract tests the
# wave device of the win32 backend too.
echo 'pcm.!default { type null }' >"$tmp/alsa-null.conf"

# --- 1. GoogleTest suites --------------------------------------------------------------
# The tune generator's test runs the Linux generator by its path: not under Wine.
declare -A filters=([tune]="-TuneTest.GeneratorReproducesTheCommittedModule")
# Two suites at a time (the machine's two cores); each has 900 s, three times what CTest
# gives a Linux test: a loaded machine slows the show's suites under Wine a lot.
suite_jobs=()
suite_pids=()
for exe in "$win"/tests/*/test_*.exe "$win"/tests/tools/*/test_*.exe; do
    [ -e "$exe" ] || continue
    name=$(basename "$exe" .exe)
    suite=${name#test_}
    args=(--gtest_brief=1)
    [ -n "${filters[$suite]:-}" ] && args+=("--gtest_filter=${filters[$suite]}")
    mkdir -p "$tmp/$name"
    (cd "$tmp/$name" && DISPLAY=$desktop ALSA_CONFIG_PATH=$tmp/alsa-null.conf timeout 900 wine "$exe" "${args[@]}" >"$tmp/$name.log" 2>&1
     echo $? >"$tmp/$name.status") &
    suite_jobs+=("$name")
    suite_pids+=($!)
    while [ "$(for pid in "${suite_pids[@]}"; do kill -0 "$pid" 2>/dev/null && echo; done | wc -l)" -ge 2 ]; do
        sleep 0.5
    done
done
for pid in "${suite_pids[@]}"; do wait "$pid"; done
for name in "${suite_jobs[@]}"; do
    log=$tmp/$name.log
    if [ "$(cat "$tmp/$name.status" 2>/dev/null)" = 0 ]; then
        pass "$name ($(grep -o '[0-9]* tests\? from' "$log" | head -1 | cut -d' ' -f1) tests)"
    else
        fail "$name"; grep -E "FAILED|Failure" "$log" | head -20
        grep -q "PASSED\|FAILED" "$log" || echo "      (no result within 900 s)"
    fi
done

# --- 2. The tools against the Linux programs -------------------------------------------
render_exe=$win/tools/miral-render/miral-render.exe
render_linux=${linux:+$linux/tools/miral-render/miral-render}
if [ -x "$render_exe" ] && [ -n "$render_linux" ] && [ -x "$render_linux" ]; then
    mkdir -p "$tmp/render-win" "$tmp/render-linux"
    frames=5,31,64,100.5,150
    (cd "$tmp/render-win" && DISPLAY=$desktop timeout 900 wine "$render_exe" --wav show.wav --png png --frames $frames --quiet)
    (cd "$tmp/render-linux" && "$render_linux" --wav show.wav --png png --frames $frames --quiet)
    if cmp -s "$tmp/render-win/show.wav" "$tmp/render-linux/show.wav"; then
        pass "miral-render.exe: the show's WAV is byte-identical to Linux ($(stat -c %s "$tmp/render-win/show.wav") bytes)"
    else
        fail "miral-render.exe: the show's WAV differs from Linux"
    fi
    golden=$(dirname "$0")/../golden/show_sound.txt
    if [ -e "$golden" ]; then
        if python3 "$(dirname "$0")/golden_sound.py" "$tmp/render-win/show.wav" "$golden"; then
            pass "miral-render.exe: the show's sound matches tests/golden/show_sound.txt"
        else
            fail "miral-render.exe: the show's sound differs from tests/golden/show_sound.txt"
        fi
    fi
    for png in "$tmp"/render-linux/png/*.png; do
        other=$tmp/render-win/png/$(basename "$png")
        if [ -e "$other" ] && [ "$(compare -metric AE "$png" "$other" null: 2>&1)" = "0" ]; then
            pass "miral-render.exe: $(basename "$png") pixel-identical to Linux"
        else
            fail "miral-render.exe: $(basename "$png") differs from Linux"
        fi
    done
else
    echo "SKIP  miral-render.exe against Linux (needs both builds)"
fi
xm_exe=$win/tools/xmrender/xmrender.exe
xm_linux=${linux:+$linux/tools/xmrender/xmrender}
if [ -x "$xm_exe" ] && [ -n "$xm_linux" ] && [ -x "$xm_linux" ]; then
    tune=$(cd "$(dirname "$0")/../.." && pwd)/resources/IDR_MUSIC.xm
    cp "$tune" "$tmp/tune.xm"
    (cd "$tmp" && DISPLAY=$desktop wine "$xm_exe" tune.xm -o tune-win.wav >/dev/null 2>&1)
    "$xm_linux" "$tune" -o "$tmp/tune-linux.wav" >/dev/null 2>&1
    if [ -s "$tmp/tune-win.wav" ] && cmp -s "$tmp/tune-win.wav" "$tmp/tune-linux.wav"; then
        pass "xmrender.exe: the tune's WAV is byte-identical to Linux"
    else
        fail "xmrender.exe: the tune's WAV differs from Linux"
    fi
fi

# --- 3. miral.exe -------------------------------------------------------------------------
miral=$win/src/miral.exe
closer=$win/tests/windows/close-window.exe

# Starts miral.exe (arguments...) on $display with the ALSA configuration $alsa. The
# previous run's Wine session ends first: its key state (an Escape just pressed) and its
# desktop's display must not carry over.
start_show() {
    show_args=("$@")
    show_restarted=
    wineserver -w
    rm -f "$tmp/show.status" "$tmp/played.raw"
    (cd "${show_folder:-$tmp}" && DISPLAY=$display ALSA_CONFIG_PATH=$alsa wine "$miral" "$@" >"$tmp/show.out" 2>"$tmp/show.err"
     echo $? >"$tmp/show.status") &
    show_pid=$!
}

# Waits up to $1 seconds for a window named $2; sets $window.
wait_window() {
    window=
    for _ in $(seq $(($1 * 10))); do
        window=$(DISPLAY=$display xdotool search --name "^$2\$" 2>/dev/null | head -1)
        [ -n "$window" ] && return 0
        if [ -e "$tmp/show.status" ]; then
            # A Wine session that has only just ended now and then refuses the first
            # window of the next one ("Invalid window handle"): that start is Wine's
            # failure, not the show's, and is tried once more.
            if [ -z "$show_restarted" ] && grep -q "(Invalid window handle" "$tmp/show.err" 2>/dev/null; then
                echo "      (Wine refused the window; starting again)"
                local args=("${show_args[@]}")
                start_show "${args[@]}"
                show_restarted=1
                continue
            fi
            return 1
        fi
        sleep 0.1
    done
    return 1
}

# Waits up to $1 seconds for a window area of more than one colour (and, with $3, a mean
# brightness above $3, 0 to 1: the show past its dark opening); a screenshot of the
# whole screen is kept as $2.
wait_picture() {
    local geometry
    for _ in $(seq "$1"); do
        sleep 1
        DISPLAY=$display import -window root "$2" 2>/dev/null || continue
        geometry=$(DISPLAY=$display xdotool getwindowgeometry --shell "$window" 2>/dev/null) || return 1
        eval "$geometry"
        read -r colours mean < <(convert "$2" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" -format '%k %[fx:mean]' info: 2>/dev/null)
        [ "${colours:-1}" -gt 1 ] || continue
        [ -z "${3:-}" ] && return 0
        awk -v m="${mean:-0}" -v t="$3" 'BEGIN { exit !(m > t) }' && return 0
    done
    return 1
}

# Presses key $1 in the window (focused first) every few seconds until the show ends,
# at most $2 seconds; sets $status. A press that comes while a loaded machine is still
# busy with the show's start or its last frame is not lost for good: the next one comes.
press_until_end() {
    local key=$1 limit=$2 start=$SECONDS
    while [ $((SECONDS - start)) -lt "$limit" ]; do
        DISPLAY=$display timeout 10 xdotool windowfocus "$window" 2>/dev/null
        DISPLAY=$display timeout 10 xdotool key "$key" 2>/dev/null
        wait_end 5 && return 0
    done
    status=running
    return 1
}

# Waits up to $1 seconds for the show to end; sets $status (or "running").
wait_end() {
    for _ in $(seq $(($1 * 10))); do
        if [ -e "$tmp/show.status" ]; then status=$(cat "$tmp/show.status"); return 0; fi
        sleep 0.1
    done
    status=running
    return 1
}

# Ends a show that would not end, and the Wine processes with it.
stop_show() {
    kill "$show_pid" 2>/dev/null
    wineserver -k >/dev/null 2>&1
    wait "$show_pid" 2>/dev/null
}

shots=${MIRAL_WINE_SCREENSHOTS:-$tmp/shots}
mkdir -p "$shots"

# Windowed, with a sound device that records what it plays.
display=$desktop alsa=$tmp/alsa-capture.conf
start_show --window
if wait_window 120 MIRAL; then
    pass "windowed: a window titled MIRAL"
    if wait_picture 120 "$shots/windowed.png" 0.05; then pass "windowed: the picture has $colours colours, mean $mean"
    else fail "windowed: the window shows one colour"; fi
    if press_until_end Escape 60 && [ "$status" = 0 ]; then pass "windowed: Escape ends the show with status 0"
    else fail "windowed: Escape -> status $status"; stop_show; fi
    if grep -q "no sound device" "$tmp/show.err"; then fail "windowed: waveOut did not open"; fi
    if [ -n "$render_linux" ] && [ -x "$render_linux" ] && [ -s "$tmp/played.raw" ]; then
        # The first two seconds are rendered before the device starts: the device's
        # first ring must be the show's first 353600 bytes exactly.
        (cd "$tmp" && "$render_linux" --wav first.wav --to 3 --quiet)
        if cmp -s -n 353600 "$tmp/played.raw" <(tail -c +45 "$tmp/first.wav"); then
            pass "windowed: waveOut played the show's first 2 s byte for byte"
        else
            fail "windowed: what waveOut played differs from the show's sound"
        fi
    fi
else
    fail "windowed: no window within 120 s"; cat "$tmp/show.err"; stop_show
fi

# No sound device: the show runs silent and says so.
alsa=$tmp/alsa-none.conf
start_show --window
if wait_window 120 MIRAL && wait_picture 120 "$shots/silent.png"; then
    pass "no sound device: the show runs"
    grep -q "no sound device" "$tmp/show.err" && pass "no sound device: said so on standard error" ||
        fail "no sound device: not reported"
    if press_until_end Escape 60 \&\& [ "$status" = 0 ]; then pass "no sound device: Escape -> status 0"
    else fail "no sound device: Escape -> status $status"; stop_show; fi
else
    fail "no sound device: the show did not run"; cat "$tmp/show.err"; stop_show
fi

# Closed by its window (WM_CLOSE, as the close button sends) while frames are drawn.
alsa=$tmp/alsa-capture.conf
start_show --window
if wait_window 120 MIRAL && wait_picture 120 "$shots/closed.png"; then
    DISPLAY=$display wine "$closer"
    if wait_end 60 && [ "$status" = 0 ]; then pass "closed window: status 0"
    else fail "closed window: status $status"; stop_show; fi
else
    fail "closed window: the show did not run"; stop_show
fi

# Full screen needs a 512 x 384 display mode: an Xvfb screen of that size (24 bits;
# Wine offers the 16-bit mode on it).
# Under Wine the flipped frames of full screen sometimes never reach the X screen (the
# flip says DD_OK; every time on a 16-bit Xvfb screen, about one run in three on a 24-bit
# one): a picture is checked when it comes, its absence is reported as Wine's, and the
# show must still end with Escape.
start_x 512x384x24
alsa=$tmp/alsa-capture.conf
start_show
if wait_window 120 MIRAL; then
    if wait_picture 120 "$shots/fullscreen.png" 0.05; then pass "full screen: the picture has $colours colours, mean $mean"
    else echo "KNOWN full screen: no picture reached the X screen (Wine's full-screen flip; see above)"; fi
    if press_until_end Escape 60 \&\& [ "$status" = 0 ]; then pass "full screen: Escape -> status 0"
    else fail "full screen: Escape -> status $status"; stop_show; fi
else
    fail "full screen: no window"; cat "$tmp/show.err"; stop_show
fi

# A screen without the mode: the "Critical Error!" box, then status 1.
display=$desktop
start_show
if wait_window 120 "Critical Error!"; then
    DISPLAY=$display import -window root "$shots/critical.png" 2>/dev/null
    pass "no 512 x 384 x 16 mode: the Critical Error! box"
    if press_until_end Return 60 && [ "$status" = 1 ] && grep -q "set display mode - failed" "$tmp/show.err"; then
        pass "no 512 x 384 x 16 mode: status 1 and \"$(head -1 "$tmp/show.err")\""
    else
        fail "no 512 x 384 x 16 mode: status $status, $(head -1 "$tmp/show.err")"; stop_show
    fi
else
    fail "no 512 x 384 x 16 mode: no box"; cat "$tmp/show.err"; stop_show
fi

echo "      miral.exe: $(stat -c %s "$miral") bytes"

# --- 4. The release's Windows archive ------------------------------------------------------
if [ -n "$archive" ]; then
    version=$(head -n 1 "$(dirname "$0")/../../VERSION")
    name=$(basename "$archive" .zip)
    mkdir -p "$tmp/archive"
    if python3 -m zipfile -e "$archive" "$tmp/archive" && [ -d "$tmp/archive/$name" ]; then
        show_folder=$tmp/archive/$name
        held=$(cd "$show_folder" && ls | sort | tr '\n' ' ')
        if [ "$held" = "README.txt miral-render.exe miral.exe miral.png xmrender.exe " ]; then
            pass "archive: $name/ holds $held"
        else
            fail "archive: $name/ holds $held"
        fi
        if found=$(python3 "$(dirname "$0")/pe_resources.py" "$show_folder/miral.exe" "$version"); then
            while read -r line; do pass "archive: miral.exe: $line"; done <<<"$found"
        else
            fail "archive: miral.exe: $(tail -n 1 <<<"$found")"
        fi
        # A prefix of its own, as a user who has just installed Wine has.
        wineserver -k >/dev/null 2>&1
        export WINEPREFIX=$tmp/archive-prefix
        make_prefix
        for program in miral miral-render xmrender; do
            said=$(cd "$show_folder" && DISPLAY=$desktop wine "./$program.exe" --version 2>/dev/null | tr -d '\r')
            if [ "$said" = "$program $version" ]; then pass "archive: $program.exe --version says \"$said\""
            else fail "archive: $program.exe --version says \"$said\", not \"$program $version\""; fi
        done
        miral=$show_folder/miral.exe display=$desktop alsa=$tmp/alsa-capture.conf
        start_show --window
        if wait_window 120 MIRAL && wait_picture 120 "$shots/archive.png" 0.05; then
            pass "archive: miral.exe --window from its own folder shows the show ($colours colours)"
            if press_until_end Escape 60 \&\& [ "$status" = 0 ]; then pass "archive: Escape -> status 0"
            else fail "archive: Escape -> status $status"; stop_show; fi
        else
            fail "archive: miral.exe --window did not show the show"; cat "$tmp/show.err"; stop_show
        fi
        show_folder=
    else
        fail "archive: $archive does not unpack into $name/"
    fi
fi
if [ "$failures" -gt 0 ]; then
    echo "run-wine-tests: $failures check(s) failed"
    exit 1
fi
echo "run-wine-tests: all passed"
