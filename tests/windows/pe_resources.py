#!/usr/bin/env python3
"""Reads the icon groups and the version information out of a Windows program (a PE32+
file), as Explorer reads them, and checks them against what a release must carry.

    pe_resources.py PROGRAM.exe VERSION

Prints what it found, one line each; exit status 0 when the program carries the icon
group IDI_ICON1 with 16, 32 and 48 pixel pictures (each present as an icon resource of
that size) and a version resource whose fixed and text versions are VERSION; otherwise
the last line says what is missing.
"""
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
ICON_SIZES = [16, 32, 48]


class Pe:
    """The resource tree of a PE file: {type: {name: {language: bytes}}}."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a program (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a 64-bit program (PE32+)")
        self.sections = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * i) for i in range(sections)]
        # Data directory 2 of a PE32+ optional header: the resource table.
        self.root, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)
        self.resources = self.walk(0, 0) if self.root else {}

    def offset(self, rva):
        for virtual_size, address, raw_size, raw in self.sections:
            if address <= rva < address + max(virtual_size, raw_size):
                return raw + rva - address
        raise ValueError(f"address {rva:#x} lies in no section")

    def name(self, field):
        """An entry's name: its number, or its text (a counted UTF-16 string)."""
        if not field & 0x80000000:
            return field & 0xFFFF
        at = self.offset(self.root + (field & 0x7FFFFFFF))
        length = struct.unpack_from("<H", self.data, at)[0]
        return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")

    def walk(self, directory, depth):
        at = self.offset(self.root + directory)
        named, numbered = struct.unpack_from("<12xHH", self.data, at)
        tree = {}
        for i in range(named + numbered):
            field, target = struct.unpack_from("<II", self.data, at + 16 + 8 * i)
            if target & 0x80000000:
                tree[self.name(field)] = self.walk(target & 0x7FFFFFFF, depth + 1)
            else:
                rva, size = struct.unpack_from("<II", self.data, self.offset(self.root + target))
                start = self.offset(rva)
                tree[self.name(field)] = self.data[start:start + size]
        return tree


def icon_group(pe, name):
    """[(width, height, bits, id)] of the icon group `name`, or None."""
    languages = pe.resources.get(RT_GROUP_ICON, {}).get(name)
    if not languages:
        return None
    data = next(iter(languages.values()))
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError(f"the group {name} is not of icons (type {kind})")
    entries = []
    for i in range(count):
        width, height, _, _, _, bits, _, ident = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        entries.append((width or 256, height or 256, bits, ident))
    return entries


def icon_picture_size(pe, ident):
    """(width, height) of icon resource `ident` as its own header says, or None."""
    languages = pe.resources.get(RT_ICON, {}).get(ident)
    if not languages:
        return None
    data = next(iter(languages.values()))
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack_from(">II", data, 16)
    size, width, height = struct.unpack_from("<Iii", data, 0)
    return (width, height // 2) if size == 40 else None  # the DIB's height counts the mask too


def version_block(data, at):
    """One block of the version resource: (key, value, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    if kind == 1:  # text, counted in characters
        value = data[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
        value_end = value_at + 2 * value_length
    else:
        value = data[value_at:value_at + value_length]
        value_end = value_at + value_length
    children = []
    child = (value_end + 3) & ~3
    while child < end:
        block = version_block(data, child)
        children.append(block)
        child = (block[3] + 3) & ~3
    return key, value, children, end


def version_info(pe):
    """(fixed file version "a.b.c.d", fixed product version, {string name: value}) or None."""
    languages = next(iter(pe.resources.get(RT_VERSION, {}).values()), None)
    if not languages:
        return None
    key, fixed, children, _ = version_block(next(iter(languages.values())), 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed, 0)[0] != 0xFEEF04BD:
        raise ValueError("the version resource has no fixed file information")
    file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", fixed, 8)
    dotted = lambda ms, ls: f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
    strings = {}
    for child_key, _, tables, _ in children:
        if child_key == "StringFileInfo":
            for _, _, entries, _ in tables:
                strings.update({name: value for name, value, _, _ in entries})
    return dotted(file_ms, file_ls), dotted(product_ms, product_ls), strings


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pe_resources.py PROGRAM.exe VERSION")
    path, version = sys.argv[1:]
    problems = []
    try:
        with open(path, "rb") as file:
            pe = Pe(file.read())
        group = icon_group(pe, "IDI_ICON1")
        if group is None:
            problems.append("no icon group IDI_ICON1")
        else:
            print("icon group IDI_ICON1: " + ", ".join(f"{w}x{h} {b}-bit (icon {i})" for w, h, b, i in group))
            if sorted(w for w, h, _, _ in group) != ICON_SIZES or any(w != h for w, h, _, _ in group):
                problems.append(f"IDI_ICON1 holds {[(w, h) for w, h, _, _ in group]}, not {ICON_SIZES} pixels square")
            for width, height, _, ident in group:
                if icon_picture_size(pe, ident) != (width, height):
                    problems.append(f"icon {ident} is {icon_picture_size(pe, ident)}, not the group's {width}x{height}")
        info = version_info(pe)
        if info is None:
            problems.append("no version resource")
        else:
            fixed, product, strings = info
            print(f"version resource: file {fixed}, product {product}, " +
                  ", ".join(f'{k} "{v}"' for k, v in sorted(strings.items())))
            for name, found, wanted in [("file version", fixed, version + ".0"), ("product version", product, version + ".0"),
                                        ("FileVersion", strings.get("FileVersion"), version),
                                        ("ProductVersion", strings.get("ProductVersion"), version),
                                        ("ProductName", strings.get("ProductName"), "MIRAL")]:
                if found != wanted:
                    problems.append(f"{name} is {found!r}, not {wanted!r}")
    except (OSError, ValueError, struct.error, UnicodeDecodeError) as error:
        problems.append(f"cannot read {path}: {error}")
    if problems:
        print("; ".join(problems))
        sys.exit(1)


if __name__ == "__main__":
    main()
