#!/usr/bin/env bash
# Installer benchmark: a 100 MiB archive of 200 files (deflated) served by
# nginx on loopback. Times the installer window from Start to "Installation Complete" (its own
# settings: 4 KiB blocks, one main-thread round trip per block) beside
# `curl -s -o x.zip URL && unzip -o -q x.zip -d DIR`, and reports the installer's peak memory
# against archive size + twice the largest entry + 64 MiB.
#   bench/installer/run.sh [BUILD_DIR]     (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
if [ ! -x "$build/bench/installer/installer_bench" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target installer_bench
fi
bench=$PWD/$build/bench/installer/installer_bench

work=$(mktemp -d /tmp/brivo-bench.XXXXXX)
chmod 755 "$work"
nginx_pid=""
trap '[ -n "$nginx_pid" ] && kill $nginx_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# 200 entries of 1 MiB: 512 KiB of random bytes (incompressible) and 512 KiB of zeros, so the
# archive is about 100 MiB and inflating does real work.
python3 - "$work/www/brivo/brivodk.zip" <<'PY'
import os, random, sys, zipfile
out = sys.argv[1]
os.makedirs(os.path.dirname(out), exist_ok=True)
rng = random.Random(7)
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for i in range(200):
        z.writestr("file%03d.dat" % i, rng.randbytes(512 * 1024) + bytes(512 * 1024))
PY
archive=$work/www/brivo/brivodk.zip
size=$(stat -c %s "$archive")
largest=$(python3 -c 'import sys, zipfile; print(max(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$archive")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<NGX
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
daemon off;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fcgi; uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    server { listen 127.0.0.1:$port; root $work/www; }
}
NGX
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
url=http://127.0.0.1:$port/brivo/brivodk.zip
for _ in $(seq 100); do curl -sf -o /dev/null "$url" && break; sleep 0.05; done

best() { sort -n | head -1; }
curl_times=()
inst_times=()
rss=0
for run in 1 2 3; do
    rm -rf "$work/unz" "$work/x.zip" "$work/home"
    t0=$(date +%s.%N)
    curl -s -o "$work/x.zip" "$url" && unzip -o -q "$work/x.zip" -d "$work/unz"
    t1=$(date +%s.%N)
    curl_times+=("$(echo "$t1 - $t0" | bc)")
    result=$("$bench" "$work/home" "$url")
    inst_times+=("$(echo "$result" | awk '/^seconds:/ {print $2}')")
    r=$(echo "$result" | awk '/^peak_rss_mib:/ {print $2}')
    rss=$(echo "if ($r > $rss) $r else $rss" | bc)
    echo "$result" | grep -q "Installation Complete" || { echo "$result"; exit 1; }
done
c=$(printf '%s\n' "${curl_times[@]}" | best)
i=$(printf '%s\n' "${inst_times[@]}" | best)
limit=$(echo "scale=1; ($size + 2 * $largest) / 1048576 + 64" | bc)
echo "archive: $((size / 1048576)) MiB, 200 files, largest entry $((largest / 1024)) KiB"
echo "curl + unzip:          ${c}s (best of 3)"
echo "installer Start->done: ${i}s (best of 3), ratio $(echo "scale=2; $i / $c" | bc) (target <= 1.5)"
echo "installer peak RSS:    ${rss} MiB (limit ${limit} MiB)"
