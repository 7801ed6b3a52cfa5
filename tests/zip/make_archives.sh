#!/usr/bin/env bash
# Writes the test archives with real tools into OUTDIR: Info-ZIP zip at every level, bzip2,
# encrypted, commented and streamed (data descriptors), a copy patched to the super-fast level
# bits, 7-Zip (Deflate, BZip2), bsdtar, and Python's zipfile (seekable and unseekable). Also
# one archive that zip writes with ZIP64 records (read from standard input).
set -euo pipefail
out=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
peers="$here/peers.py"
# The distribution's interpreter starts fast; a python3 earlier in PATH may be a slow shim.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
src=$(mktemp -d)
trap 'rm -rf "$src"' EXIT
cd "$src"
printf 'hello\n' > small.txt
seq 1 3000 > text.txt
: > empty.txt
mkdir -p docs
printf 'read me\n' > docs/readme.txt
# BIG_KIB KiB (300 by default) that compress partly: the compressed size spans several 64 KiB
# chunks.
big_kib=${BIG_KIB:-300}
"$py" -c "
import random
r = random.Random(7)
words = [bytes(r.choice(b'abcdefghij') for _ in range(r.randint(2, 9))) for _ in range(400)]
data = b' '.join(r.choice(words) if r.random() < 0.7 else bytes(r.randrange(256) for _ in range(3)) for _ in range(90000))
open('big.bin', 'wb').write(data[:$big_kib * 1024])
"
files=(small.txt text.txt empty.txt docs/ docs/readme.txt big.bin)
zip -q -0 "$out/zip-stored.zip" "${files[@]}"
zip -q -1 "$out/zip-fast.zip" "${files[@]}"
zip -q -6 "$out/zip-normal.zip" "${files[@]}"
zip -q -9 "$out/zip-maximum.zip" "${files[@]}"
cp "$out/zip-maximum.zip" "$out/zip-superfast.zip"
"$py" "$peers" flags "$out/zip-superfast.zip" 6
zip -q -Z bzip2 "$out/zip-bzip2.zip" "${files[@]}"
zip -q -P secret "$out/zip-encrypted.zip" small.txt text.txt
printf 'line one\nline two' | zip -q -z "$out/zip-comment.zip" small.txt
zip -q - small.txt text.txt empty.txt big.bin | cat > "$out/zip-streamed.zip"
7z a -tzip -mm=Deflate "$out/7z-deflate.zip" "${files[@]}" > /dev/null
7z a -tzip -mm=BZip2 "$out/7z-bzip2.zip" "${files[@]}" > /dev/null
bsdtar --format zip -cf "$out/bsdtar.zip" "${files[@]}"
"$py" "$peers" deflate "$out/python.zip" "${files[@]}"
"$py" "$peers" stream "$out/python-stream.zip" small.txt text.txt big.bin empty.txt
printf 'hi\n' | zip -q "$out/zip64-stdin.zip" -
