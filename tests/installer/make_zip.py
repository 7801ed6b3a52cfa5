#!/usr/bin/env python3
"""Writes a ZIP archive for the installer tests with Python's zipfile module.

usage: make_zip.py OUT [--stored|--bzip2] [--corrupt NAME] [--exec NAME] ENTRY...
  NAME=TEXT    a file entry holding TEXT (names are stored exactly as given: "../x", "/x",
               "C:x" and "a\\b" included)
  NAME@SIZE    a file entry of SIZE pseudo-random bytes (incompressible)
  NAME/        a folder entry
  --corrupt NAME  flips the first data byte of that (stored) entry, so its CRC check fails
  --exec NAME     stores that entry with the Unix mode 0755 (others get 0644)
"""
import random
import sys
import zipfile


def main(argv):
    out = argv[1]
    method = zipfile.ZIP_DEFLATED
    corrupt = None
    executables = set()
    entries = []
    args = iter(argv[2:])
    for arg in args:
        if arg == "--stored":
            method = zipfile.ZIP_STORED
        elif arg == "--bzip2":
            method = zipfile.ZIP_BZIP2
        elif arg == "--corrupt":
            corrupt = next(args)
        elif arg == "--exec":
            executables.add(next(args))
        else:
            entries.append(arg)
    rng = random.Random(1)
    with zipfile.ZipFile(out, "w", method) as archive:
        for entry in entries:
            if "=" in entry:
                name, text = entry.split("=", 1)
                data = text.encode()
            elif "@" in entry:
                name, size = entry.rsplit("@", 1)
                data = rng.randbytes(int(size))
            elif entry.endswith("/"):
                info = zipfile.ZipInfo(entry)
                info.external_attr = 0o40755 << 16 | 0x10
                archive.writestr(info, b"")
                continue
            else:
                raise SystemExit("bad entry: " + entry)
            info = zipfile.ZipInfo(name)
            info.compress_type = method
            info.external_attr = (0o755 if name in executables else 0o644) << 16
            archive.writestr(info, data)
    if corrupt is not None:
        with zipfile.ZipFile(out) as archive:
            info = archive.getinfo(corrupt)
        with open(out, "r+b") as f:
            f.seek(info.header_offset + 26)
            name_len = int.from_bytes(f.read(2), "little")
            extra_len = int.from_bytes(f.read(2), "little")
            pos = info.header_offset + 30 + name_len + extra_len
            f.seek(pos)
            byte = f.read(1)
            f.seek(pos)
            f.write(bytes([byte[0] ^ 0xFF]))


if __name__ == "__main__":
    main(sys.argv)
