"""Runs the extraction comparison of bench/zip/run; see there."""
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

KAZIP, RUNS = sys.argv[1], int(sys.argv[2])
MiB = 1 << 20


def make_large(folder):
    """Four files of 64 MiB, half random and half text: a deflated archive of about 200 MiB."""
    src = os.path.join(folder, "large")
    os.makedirs(src)
    rng = random.Random(1)
    text = b"".join(b"line %d of the text part with some words\n" % i for i in range(3000))
    for n in range(4):
        with open(os.path.join(src, "file%d.bin" % n), "wb") as f:
            for _ in range(512):  # 512 x 128 KiB
                f.write(rng.randbytes(96 * 1024))
                f.write(text[: 32 * 1024])
    archive = os.path.join(folder, "large.zip")
    subprocess.run(["zip", "-q", "-r", "-6", archive, "."], cwd=src, check=True)
    shutil.rmtree(src)
    return archive, 64 * MiB


def make_small(folder):
    src = os.path.join(folder, "small")
    rng = random.Random(2)
    for d in range(20):
        os.makedirs(os.path.join(src, "dir%02d" % d))
        for i in range(1000):
            size = rng.randint(200, 8000)
            words = b" ".join(rng.choice([b"alpha", b"beta", b"gamma", b"delta", b"%d" % i])
                              for _ in range(size // 5))
            with open(os.path.join(src, "dir%02d" % d, "f%04d.txt" % i), "wb") as f:
                f.write(words[:size])
    archive = os.path.join(folder, "small.zip")
    subprocess.run(["zip", "-q", "-r", "-6", archive, "."], cwd=src, check=True)
    shutil.rmtree(src)
    return archive


def make_many(folder, count=65535):
    """An archive of 65,535 empty stored entries (end record without ZIP64 records)."""
    local, central = bytearray(), bytearray()
    for i in range(count):
        name = b"entry%05d.txt" % i
        offset = len(local)
        crc = zlib.crc32(b"")
        local += struct.pack("<IHHHIIIIHH", 0x04034B50, 20, 0, 0, 0x5A8F6000, crc, 0, 0,
                             len(name), 0) + name
        central += struct.pack("<IHHHHIIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0x5A8F6000, crc,
                               0, 0, len(name), 0, 0, 0, 0, 0x20, offset) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(local), 0)
    archive = os.path.join(folder, "many.zip")
    with open(archive, "wb") as f:
        f.write(local + central + end)
    return archive


def timed(command):
    """Wall time in seconds and peak memory in KiB of one run (measured by GNU time, whose
    own small process is what the tool's process starts from)."""
    with tempfile.NamedTemporaryFile() as report:
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command,
                              stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("failed: %s" % " ".join(command))
        return elapsed, int(open(report.name).read().split()[-1])


def compare(label, archive, work):
    tools = {
        "kazip": lambda d: [KAZIP, "extract", archive, d],
        "bsdtar": lambda d: ["bsdtar", "-xf", archive, "-C", d],
        "unzip": lambda d: ["unzip", "-o", "-q", archive, "-d", d],
    }
    times = {name: [] for name in tools}
    memory = {name: 0 for name in tools}
    for _ in range(RUNS):
        for name, command in tools.items():
            out = os.path.join(work, "out-" + name)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(["sync"])
            seconds, rss = timed(command(out))
            times[name].append(seconds)
            memory[name] = max(memory[name], rss)
            shutil.rmtree(out)
    medians = {name: statistics.median(t) for name, t in times.items()}
    for name in tools:
        print("%-7s %-8s median %7.3f s  (runs %s)  vs bsdtar %.2f  vs unzip %.2f  peak %6.1f MiB"
              % (label, name, medians[name], " ".join("%.3f" % t for t in times[name]),
                 medians[name] / medians["bsdtar"], medians[name] / medians["unzip"],
                 memory[name] / 1024))
    return medians, memory


def main():
    base = os.path.join(os.getcwd(), "build", "bench-zip")
    work = tempfile.mkdtemp(prefix="zipbench-", dir=base)
    try:
        large, largest = make_large(work)
        small = make_small(work)
        many = make_many(work)
        print("archives: large %.1f MiB, small %.1f MiB (20,000 files), %d runs each"
              % (os.path.getsize(large) / MiB, os.path.getsize(small) / MiB, RUNS))
        _, memory = compare("(a)", large, work)
        limit = (2 * largest + 16 * MiB) / 1024
        print("(a) kazip peak %.1f MiB, limit (2 x largest entry + 16 MiB) %.1f MiB: %s"
              % (memory["kazip"] / 1024, limit / 1024,
                 "within" if memory["kazip"] <= limit else "ABOVE"))
        compare("(b)", small, work)
        for name, command in (("kazip list", [KAZIP, "list", many]),
                              ("unzip -l", ["unzip", "-l", many])):
            t = statistics.median(timed(command)[0] for _ in range(RUNS))
            print("(c) %-10s 65,535 entries: median %.3f s" % (name, t))
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
