#!/usr/bin/env python3
"""Two release runs on one commit must give the same archives, byte for byte.

    compare_archives.py FIRST_DIR SECOND_DIR

Compares each archive (miral-*.zip, miral-*.tar.gz) and SHA256SUMS of the two folders.
Where two archives differ, names the entries whose contents or recorded details (time,
mode, owner, order) differ, so that the cause is plain. Exit status 0 when all are equal.
"""
import hashlib
import os
import sys
import tarfile
import zipfile


def members(path):
    """[(name, details, sha256 of the contents)] in archive order."""
    found = []
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            for info in archive.infolist():
                details = (info.date_time, info.external_attr, info.create_system, info.compress_type)
                found.append((info.filename, details, hashlib.sha256(archive.read(info)).hexdigest()))
    else:
        with tarfile.open(path) as archive:
            for info in archive.getmembers():
                details = (info.mtime, info.mode, info.uid, info.gid, info.uname, info.gname, info.type)
                data = archive.extractfile(info).read() if info.isfile() else b""
                found.append((info.name, details, hashlib.sha256(data).hexdigest()))
    return found


def explain(first, second):
    """Lines saying how two archives of one name differ."""
    a, b = members(first), members(second)
    lines = []
    if [m[0] for m in a] != [m[0] for m in b]:
        lines.append(f"    entries: {[m[0] for m in a]} against {[m[0] for m in b]}")
    by_name = {m[0]: m for m in b}
    for name, details, digest in a:
        other = by_name.get(name)
        if other is None:
            continue
        if other[2] != digest:
            lines.append(f"    {name}: the contents differ")
        if other[1] != details:
            lines.append(f"    {name}: {details} against {other[1]}")
    return lines or ["    the entries are equal: the archive's own bytes differ (compression or headers)"]


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: compare_archives.py FIRST_DIR SECOND_DIR")
    first_dir, second_dir = sys.argv[1:]
    names = sorted(n for n in os.listdir(first_dir)
                   if n == "SHA256SUMS" or (n.startswith("miral-") and n.endswith((".zip", ".tar.gz"))))
    if len([n for n in names if n != "SHA256SUMS"]) == 0:
        sys.exit(f"compare_archives: no archives in {first_dir}")
    different = 0
    for name in names:
        first, second = os.path.join(first_dir, name), os.path.join(second_dir, name)
        if not os.path.exists(second):
            print(f"FAIL  release: the second run wrote no {name}")
            different += 1
            continue
        with open(first, "rb") as a, open(second, "rb") as b:
            same = a.read() == b.read()
        if same:
            print(f"PASS  release: {name} is the same in both runs ({os.path.getsize(first)} bytes)")
        else:
            print(f"FAIL  release: {name} differs between the two runs")
            if name != "SHA256SUMS":
                print("\n".join(explain(first, second)))
            different += 1
    if different:
        print(f"compare_archives: {different} file(s) differ between two runs on one commit")
        sys.exit(1)
    print("compare_archives: both runs gave the same bytes")


if __name__ == "__main__":
    main()
