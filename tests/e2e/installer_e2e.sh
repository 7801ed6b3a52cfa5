#!/usr/bin/env bash
# End to end: the real installer program under Xvfb, driven by the demo's headless run (nginx
# serves the sample archive on the download address, xdotool presses Start and Close). Checks
# the installed files against the archive, the removed temporary file, the desktop shortcut
# (desktop-file-validate) and the program's clean exit; keeps the window's screenshot.
#   installer_e2e.sh INSTALLER OUTDIR
set -euo pipefail
installer=$1
out=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$source_dir/tests/support/lsan.supp}

fail() { echo "e2e: $*" >&2; exit 1; }

rm -rf "$out"
BRIVO_INSTALLER=$installer bash "$source_dir/scripts/demo" --headless --out "$out"

target=$out/home/Desktop/Brivo
link=$out/home/Desktop/Brivo.desktop
archive=$out/brivodk.zip

expected=$(unzip -Z1 "$archive" | sort | tr '\n' ' ')
actual=$(cd "$target" && ls -A | sort | tr '\n' ' ')
[ "$expected" = "$actual" ] || fail "target holds '$actual', the archive '$expected'"
for name in $(unzip -Z1 "$archive"); do
    cmp -s <(unzip -p "$archive" "$name") "$target/$name" || fail "$name differs from the archive"
done
[ ! -e "$target/instdata.tmp" ] || fail "instdata.tmp was left behind"

[ -f "$link" ] || fail "no shortcut $link"
desktop-file-validate "$link" || fail "the shortcut does not validate"
grep -qx "Exec=$target/brivo.exe" "$link" || fail "the shortcut starts something else: $(grep Exec "$link")"
grep -qx "Path=$target/" "$link" || fail "the shortcut's working folder is wrong"
[ "$(stat -c %a "$link")" = 755 ] || fail "the shortcut's mode is $(stat -c %a "$link")"

[ "$(identify -format '%wx%h' "$out/installer.png")" = 321x293 ] ||
    fail "the screenshot is not the 321x293 window"
if grep -E "ERROR: (Address|Leak)Sanitizer|runtime error" "$out/installer.log"; then
    fail "sanitizer report in $out/installer.log"
fi
echo "e2e: installed, linked and cleaned up; screenshot $out/installer.png"
