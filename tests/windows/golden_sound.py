#!/usr/bin/env python3
"""Checks a WAV file of the show against tests/golden/show_sound.txt: the byte count and
the FNV-1a hash of each 10 s block of its sample bytes, as the golden suite keeps them.
Usage: golden_sound.py SHOW.wav show_sound.txt   (exit status 0 when they match)"""
import sys

BLOCK_BYTES = 10 * 44100 * 4  # 10 s of 16-bit stereo at 44100 Hz


def main():
    wav, golden = sys.argv[1], sys.argv[2]
    data = open(wav, "rb").read()[44:]  # after the canonical 44-byte header
    want = [line.split() for line in open(golden) if line.startswith(("bytes", "block"))]
    got = [["bytes", str(len(data))]]
    for start in range(0, len(data), BLOCK_BYTES):
        h = 14695981039346656037
        for b in data[start:start + BLOCK_BYTES]:
            h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
        seconds = start // BLOCK_BYTES * 10
        got.append(["block", "%d-%ds" % (seconds, seconds + 10), "%016x" % h])
    for g, w in zip(got, want):
        if g != w:
            print("golden_sound: %s, expected %s" % (" ".join(g), " ".join(w)), file=sys.stderr)
            return 1
    if len(got) != len(want):
        print("golden_sound: %d blocks, expected %d" % (len(got) - 1, len(want) - 1), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
