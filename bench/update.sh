#!/usr/bin/env bash
# Self-update of a 100 MB build served by nginx on loopback, in one hyperfine
# run: the download alone (curl), the hash alone (openssl dgst), talvora's
# download and verification (an announcement whose signature fails, so nothing
# is swapped) and the whole update up to the swap. Then the peak RSS of the
# whole update.
#
# The benchmark makes its own key pair and builds talvora with its public half,
# so no release key is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench > /dev/null

work=$(mktemp -d)
nginx_pid=""
cleanup() {
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl genpkey -algorithm ed25519 -out "$work/key.pem"
openssl genpkey -algorithm ed25519 -out "$work/other-key.pem"
public_key=$(scripts/sign-update --public-key "$work/key.pem")

cmake -S . -B build/bench-update -DCMAKE_BUILD_TYPE=Release \
  -DTALVORA_UPDATE_PUBLIC_KEY="$public_key" > /dev/null
cmake --build build/bench-update -j "$(nproc)" --target talvora > /dev/null
cp build/bench-update/apps/talvora/talvora "$work/talvora.orig"
mkdir -p "$work/app" "$work/www" "$work/nginx"
chmod 755 "$work" "$work/www" # nginx's worker reads as another user

size=$((100 * 1024 * 1024))
# A build that starts here (the update runs it once before the swap): this
# talvora with its markers naming 1.0.1, padded with random bytes to 100 MB.
python3 - "$work/talvora.orig" "$work/www/build.bin" "$size" <<'PY'
import os, sys
build = open(sys.argv[1], "rb").read()
build = build.replace(b"talvora-build-version:1.0.0\0", b"talvora-build-version:1.0.1\0")
assert b"talvora-build-version:1.0.1\0" in build
open(sys.argv[2], "wb").write(build + os.urandom(int(sys.argv[3]) - len(build)))
PY

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    # The same file at about the speed of a gigabit link.
    location /gigabit/ { alias $work/www/; limit_rate 125m; }
  }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
url="http://127.0.0.1:$port/build.bin"
for _ in $(seq 50); do curl -sf -o /dev/null -r 0-0 "$url" && break; sleep 0.1; done

scripts/sign-update --unreleased "$work/key.pem" "$work/www/build.bin" 1.0.1 "$url" > "$work/good.json"
scripts/sign-update --unreleased "$work/other-key.pem" "$work/www/build.bin" 1.0.1 "$url" > "$work/foreign.json"
gigabit_url="http://127.0.0.1:$port/gigabit/build.bin"
scripts/sign-update --unreleased "$work/other-key.pem" "$work/www/build.bin" 1.0.1 "$gigabit_url" \
  > "$work/foreign-gigabit.json"

restore="sh -c 'cp $work/talvora.orig $work/app/talvora && rm -f $work/app/talvora.old'"
eval "$restore"
"$work/app/talvora" update "$work/good.json" # the whole path once, with its output
eval "$restore"

# The foreign signature fails after the hash and the signature check: exit 1.
# curl into /dev/shm keeps the whole build in memory, as talvora does; openssl
# dgst is the hash alone over the same bytes (from the page cache).
# BEFORE=path/to/an/earlier/talvora adds its download + verify to the run, for
# a comparison side by side (any verifying key: the signature fails anyway).
before=()
if [[ -n ${BEFORE:-} ]]; then
  cp "$BEFORE" "$work/talvora.before"
  before=(--prepare true -n "download + verify (earlier talvora, foreign signature)"
    "$work/talvora.before update $work/foreign.json")
fi
hyperfine -N -i --warmup 2 --runs "${RUNS:-15}" --export-json "$work/update.json" \
  --prepare true --prepare "sh -c 'rm -f /dev/shm/talvora-bench'" --prepare true \
  --prepare "$restore" --prepare "$restore" \
  -n "download alone (curl to /dev/null)" "curl -s -o /dev/null $url" \
  -n "download alone into memory (curl to /dev/shm)" "curl -s -o /dev/shm/talvora-bench $url" \
  -n "SHA-256 of the build (openssl dgst)" "openssl dgst -sha256 $work/www/build.bin" \
  -n "download + verify (talvora, foreign signature)" "$work/app/talvora update $work/foreign.json" \
  -n "whole update to the swap (talvora)" "$work/app/talvora update $work/good.json" \
  "${before[@]}"

# At gigabit speed the transfer, not the hash, sets the pace.
hyperfine -N -i --warmup 1 --runs "${GIGABIT_RUNS:-8}" --export-json "$work/gigabit.json" \
  --prepare "sh -c 'rm -f /dev/shm/talvora-bench'" --prepare "$restore" \
  -n "gigabit: download alone into memory (curl to /dev/shm)" \
  "curl -s -o /dev/shm/talvora-bench $gigabit_url" \
  -n "gigabit: download + verify (talvora, foreign signature)" \
  "$work/app/talvora update $work/foreign-gigabit.json"
rm -f /dev/shm/talvora-bench

echo
echo "| command | median [ms] | mean ± σ [ms] | min [ms] |"
echo "|---|---:|---:|---:|"
python3 - "$work/update.json" "$work/gigabit.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    for r in json.load(open(path))["results"]:
        print(f"| {r['command']} | {r['median']*1000:.1f} | "
              f"{r['mean']*1000:.1f} ± {r['stddev']*1000:.1f} | {r['min']*1000:.1f} |")
PY
eval "$restore"
echo
rss=$(/usr/bin/time -v "$work/app/talvora" update "$work/good.json" 2>&1 >/dev/null |
  awk -F': ' '/Maximum resident/ {print $2}')
echo "peak RSS of the whole update: $rss KB for a build of $((size / 1024)) KB" \
  "(ratio $(awk -v r="$rss" -v s="$((size / 1024))" 'BEGIN {printf "%.3f", r / s}'))"
