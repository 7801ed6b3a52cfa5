#!/usr/bin/env python3
"""Reference side of the archive tests, using Python's zipfile.

  peers.py list ARCHIVE          one tab-separated line per entry, then "entries N"
  peers.py dump ARCHIVE DIR      writes each entry's bytes to DIR/<index>
  peers.py names ARCHIVE N1...   writes an archive whose entries carry the given names
  peers.py stream ARCHIVE FILES  writes through an unseekable stream (data descriptors)
  peers.py deflate ARCHIVE FILES writes deflated entries with a seekable writer
  peers.py flags ARCHIVE VALUE   sets the level bits (mask 6) of every entry to VALUE
"""
import struct
import sys
import zipfile


def raw_name(info):
    if info.flag_bits & 0x800:
        return info.filename.encode("utf-8")
    return info.orig_filename.encode("cp437")


def listing(path):
    out = sys.stdout.buffer
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        for i, info in enumerate(infos):
            y, mo, d, h, mi, s = info.date_time
            if mo < 1 or mo > 12 or d < 1 or h > 23 or mi > 59 or s > 59:
                date = "-"
            else:
                date = "%04d-%02d-%02d %02d:%02d:%02d" % (y, mo, d, h, mi, s)
            line = "%d\t%d\t%04x\t%d\t%d\t%08x\t%s\t" % (
                i, info.compress_type, info.flag_bits, info.compress_size, info.file_size,
                info.CRC, date)
            if len(sys.argv) > 3 and sys.argv[3] == "attributes":
                line += "%x\t" % info.external_attr
            out.write(line.encode() + raw_name(info) + b"\n")
        out.write(b"entries %d\n" % len(infos))


def dump(path, folder):
    with zipfile.ZipFile(path) as z:
        for i, info in enumerate(z.infolist()):
            with open("%s/%d" % (folder, i), "wb") as f:
                f.write(z.read(info))


def names(path, entry_names):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n in entry_names:
            z.writestr(n, b"" if n.endswith("/") else ("data of " + n).encode())


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()

    def tell(self):
        raise OSError("unseekable")

    def seek(self, *args):
        raise OSError("unseekable")


def stream(path, files):
    with open(path, "wb") as raw:
        with zipfile.ZipFile(Unseekable(raw), "w") as z:
            for i, name in enumerate(files):
                kind = zipfile.ZIP_STORED if i % 2 == 0 else zipfile.ZIP_DEFLATED
                z.write(name, compress_type=kind)


def deflate(path, files):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name in files:
            z.write(name)


def flags(path, value):
    data = bytearray(open(path, "rb").read())
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            at = info.header_offset + 6
            data[at:at + 2] = struct.pack("<H", (data[at] | data[at + 1] << 8) & ~6 | value)
    # central records: find each by signature walking from the directory start
    end = data.rfind(b"PK\x05\x06")
    count, size, offset = struct.unpack("<HII", data[end + 10:end + 20])
    pos = offset
    for _ in range(count):
        at = pos + 8
        data[at:at + 2] = struct.pack("<H", (data[at] | data[at + 1] << 8) & ~6 | value)
        n, m, k = struct.unpack("<HHH", data[pos + 28:pos + 34])
        pos += 46 + n + m + k
    open(path, "wb").write(data)


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "list":
        listing(sys.argv[2])
    elif cmd == "dump":
        dump(sys.argv[2], sys.argv[3])
    elif cmd == "names":
        names(sys.argv[2], sys.argv[3:])
    elif cmd == "stream":
        stream(sys.argv[2], sys.argv[3:])
    elif cmd == "deflate":
        deflate(sys.argv[2], sys.argv[3:])
    elif cmd == "flags":
        flags(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit("unknown command " + cmd)
