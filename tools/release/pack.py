#!/usr/bin/env python3
"""Packs a folder into a release archive whose bytes depend only on the files' contents.

    pack.py --epoch SECONDS ARCHIVE FOLDER

ARCHIVE ends in .zip or .tar.gz. The archive holds FOLDER under its own name (unpacking
gives that one folder), its files in byte order of their paths, each with the time
SECONDS (seconds since 1970, UTC), owner root, and mode 755 for programs (files with an
execute bit) or 644 for the rest. Nothing of the machine that packs it gets in: no user
names, no local time zone, no gzip file name or time. The archive is written under a
temporary name beside ARCHIVE and renamed when complete.
"""
import argparse
import gzip
import os
import sys
import tarfile
import time
import zipfile

# The earliest time a zip entry can hold.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC


def entries(folder):
    """(path in the archive, path on disk, is a folder), the folder first, in byte order."""
    top = os.path.basename(os.path.normpath(folder))
    found = [(top, folder, True)]
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                sys.exit(f"pack.py: {path} is a link; a release holds plain files only")
            inside = top + "/" + os.path.relpath(path, folder).replace(os.sep, "/")
            found.append((inside, path, os.path.isdir(path)))
    return sorted(found, key=lambda entry: entry[0].encode())


def mode_of(path, is_folder):
    return 0o755 if is_folder or os.stat(path).st_mode & 0o111 else 0o644


def write_zip(out, items, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, path, is_folder in items:
            info = zipfile.ZipInfo(name + "/" if is_folder else name, date_time=stamp)
            info.create_system = 3  # Unix: the modes below are read on unpacking
            info.external_attr = ((0o040000 if is_folder else 0o100000) | mode_of(path, is_folder)) << 16
            if is_folder:
                info.external_attr |= 0x10  # the MS-DOS folder flag
                archive.writestr(info, b"")
                continue
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as file:
                archive.writestr(info, file.read(), compresslevel=9)


def write_tar_gz(out, items, epoch):
    with gzip.GzipFile(filename="", mode="wb", fileobj=out, compresslevel=9, mtime=epoch) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.USTAR_FORMAT) as archive:
            for name, path, is_folder in items:
                info = tarfile.TarInfo(name)
                info.mtime = epoch
                info.mode = mode_of(path, is_folder)
                info.uid = info.gid = 0
                info.uname = info.gname = "root"
                if is_folder:
                    info.type = tarfile.DIRTYPE
                    archive.addfile(info)
                    continue
                info.size = os.path.getsize(path)
                with open(path, "rb") as file:
                    archive.addfile(info, file)


def main():
    parser = argparse.ArgumentParser(description="Pack a folder into a reproducible .zip or .tar.gz.")
    parser.add_argument("--epoch", type=int, required=True, help="the time of every entry, in seconds since 1970")
    parser.add_argument("archive")
    parser.add_argument("folder")
    args = parser.parse_args()
    if not os.path.isdir(args.folder):
        sys.exit(f"pack.py: {args.folder} is not a folder")
    if args.archive.endswith(".zip"):
        writer = write_zip
    elif args.archive.endswith(".tar.gz"):
        writer = write_tar_gz
    else:
        sys.exit(f"pack.py: {args.archive}: the name must end in .zip or .tar.gz")
    items = entries(args.folder)
    partial = args.archive + ".partial"
    try:
        with open(partial, "wb") as out:
            writer(out, items, args.epoch)
        os.replace(partial, args.archive)
    except OSError as error:
        if os.path.exists(partial):
            os.remove(partial)
        sys.exit(f"pack.py: cannot write {args.archive}: {error.strerror}")


if __name__ == "__main__":
    main()
