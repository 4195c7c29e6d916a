#!/usr/bin/env bash
# The Linux release archive as a user gets it: unpacked into a folder outside the
# checkout and run there with an empty environment apart from PATH, HOME and DISPLAY.
#   1. every program prints the release's version with --version;
#   2. miral-render renders a still and a stretch of sound without a screen;
#   3. the show plays in a window on an Xvfb screen and Escape ends it with status 0;
#   4. the programs need no library that only a -dev package provides (ldd, dpkg -S),
#      and no newer C library than README.txt names.
#
#   tests/release/check-linux-archive.sh ARCHIVE.tar.gz VERSION
#
# Prints one line per check; the last line says whether all passed.
set -uo pipefail

archive=$(cd "$(dirname "${1:?usage: check-linux-archive.sh ARCHIVE.tar.gz VERSION}")" && pwd)/$(basename "$1")
version=${2:?usage: check-linux-archive.sh ARCHIVE.tar.gz VERSION}
for tool in tar ldd dpkg objdump Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "check-linux-archive: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d /tmp/miral-linux-archive.XXXXXX)
xserver=
show=
cleanup() {
    [ -n "$show" ] && kill "$show" 2>/dev/null
    [ -n "$xserver" ] && kill "$xserver" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
pass() { echo "PASS  linux archive: $*"; }
fail() { echo "FAIL  linux archive: $*"; failures=$((failures + 1)); }

# Runs a command in the unpacked folder with nothing of this environment but the three.
bare() { (cd "$folder" && env -i PATH=/usr/bin:/bin HOME="$tmp/home" DISPLAY="${display:-}" "$@"); }

mkdir -p "$tmp/home" "$tmp/unpacked"
tar -xzf "$archive" -C "$tmp/unpacked" || { echo "FAIL  linux archive: $archive does not unpack"; exit 1; }
folder=$tmp/unpacked/$(basename "$archive" .tar.gz)
[ -d "$folder" ] || { echo "FAIL  linux archive: no folder $(basename "$folder") inside"; exit 1; }

expected="miral miral-render xmrender README.txt miral.png"
if [ "$(cd "$folder" && ls | sort | tr '\n' ' ')" = "$(echo $expected | tr ' ' '\n' | sort | tr '\n' ' ')" ]; then
    pass "holds $expected"
else
    fail "holds $(cd "$folder" && ls | tr '\n' ' '), not $expected"
fi

# --- 1. --version ---------------------------------------------------------------------
for program in miral miral-render xmrender; do
    said=$(bare "./$program" --version 2>&1)
    if [ "$said" = "$program $version" ]; then pass "$program --version says \"$said\""
    else fail "$program --version says \"$said\", not \"$program $version\""; fi
done

# --- 2. a headless render -------------------------------------------------------------
if bare ./miral-render --frames 30 --png frames --to 31 --wav sound.wav --quiet >"$tmp/render.log" 2>&1 &&
    [ -s "$folder/frames/t0030.000.png" ] && [ -s "$folder/sound.wav" ]; then
    pass "miral-render: the picture at 30 s and $(stat -c %s "$folder/sound.wav") bytes of sound"
else
    fail "miral-render: $(tail -n 3 "$tmp/render.log")"
fi
rm -rf "$folder/frames" "$folder/sound.wav"

# --- 3. the show in a window ----------------------------------------------------------
fifo=$tmp/display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xserver=$!
for _ in $(seq 300); do [ -s "$fifo" ] && break; sleep 0.1; done
display=:$(head -n 1 "$fifo")
(bare ./miral --window >"$tmp/show.out" 2>"$tmp/show.err"; echo $? >"$tmp/show.status") &
show=$!
window=
for _ in $(seq 600); do  # a first start on a loaded machine can be slow: up to 60 s
    window=$(DISPLAY=$display xdotool search --name '^MIRAL$' 2>/dev/null | head -n 1)
    [ -n "$window" ] || [ -e "$tmp/show.status" ] && break
    sleep 0.1
done
if [ -n "$window" ]; then
    pass "miral --window: a window titled MIRAL"
    DISPLAY=$display xdotool windowfocus --sync "$window" 2>/dev/null
    DISPLAY=$display xdotool key --window "$window" Escape
    for _ in $(seq 300); do [ -e "$tmp/show.status" ] && break; sleep 0.1; done
    status=$(cat "$tmp/show.status" 2>/dev/null || echo running)
    if [ "$status" = 0 ]; then pass "miral --window: Escape -> status 0"
    else fail "miral --window: Escape -> status $status: $(tail -n 2 "$tmp/show.err")"; fi
else
    fail "miral --window: no window within 60 s: $(tail -n 3 "$tmp/show.err")"
fi
kill "$show" 2>/dev/null
wait "$show" 2>/dev/null
show=

# --- 4. the libraries -----------------------------------------------------------------
# Each library ldd finds belongs to a package; none may be a -dev package, and none may
# be missing. Debian's merged /usr lists a library under /lib or /usr/lib: ask for both.
owner() {
    local path=$1 found
    for candidate in "$path" "${path/#\/usr\/lib\//\/lib\/}" "${path/#\/lib\//\/usr\/lib\/}" "$(readlink -f "$path")"; do
        found=$(dpkg -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1)
        [ -n "$found" ] && { echo "$found"; return; }
    done
}
for program in miral miral-render xmrender; do
    libraries=$(ldd "$folder/$program" 2>&1)
    if grep -q "not found" <<<"$libraries"; then
        fail "$program: ldd finds no $(grep "not found" <<<"$libraries" | awk '{print $1}' | tr '\n' ' ')"
        continue
    fi
    dev=() unowned=() count=0
    while read -r path; do
        count=$((count + 1))
        package=$(owner "$path")
        if [ -z "$package" ]; then unowned+=("$path")
        elif [[ "$package" == *-dev ]]; then dev+=("$path ($package)"); fi
    done < <(grep -o '/[^ ]*\.so[^ ]*' <<<"$libraries" | sort -u)
    if [ ${#dev[@]} -gt 0 ]; then fail "$program: needs libraries of -dev packages: ${dev[*]}"
    elif [ ${#unowned[@]} -gt 0 ]; then fail "$program: libraries of no package: ${unowned[*]}"
    else pass "$program: its $count libraries all come from runtime packages"; fi
done

# README.txt promises "glibc X.Y or later": no program may ask for a newer symbol version.
promised=$(grep -o 'glibc [0-9.]* or later' "$folder/README.txt" | grep -o '[0-9][0-9.]*')
needed=$(objdump -T "$folder/miral" "$folder/miral-render" "$folder/xmrender" | grep -o 'GLIBC_[0-9.]*' |
    sed 's/GLIBC_//' | sort -V | tail -n 1)
if [ -n "$promised" ] && [ "$(printf '%s\n%s\n' "$needed" "$promised" | sort -V | tail -n 1)" = "$promised" ]; then
    pass "the programs need glibc $needed, README.txt promises $promised or later"
else
    fail "the programs need glibc $needed; README.txt promises ${promised:-nothing}"
fi

if [ "$failures" -gt 0 ]; then
    echo "check-linux-archive: $failures check(s) failed"
    exit 1
fi
echo "check-linux-archive: all passed"
