#!/usr/bin/env bash
# Web HUD against nginx serving byte-identical bodies: requests per second,
# latency (connect to last byte) and server CPU time per request, at
# concurrency 1, 16 and 64, one new connection per request; then resident
# memory when idle and per idle open connection.
#
# Usage: bash bench/hud.sh [PATH_TO_TALVORA]
#   HUD_BENCH_SECONDS (default 5) per run, HUD_BENCH_ROUNDS (default 3) runs
#   per server and case, interleaved; medians are reported.
#   HUD_BENCH_ROUTES (default "/api/status /api/pods /") and
#   HUD_BENCH_CONCURRENCY (default "1 16 64") narrow the cases.
# Needs: g++, curl, python3, nginx (bash scripts/setup.sh --bench).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${HUD_BENCH_SECONDS:-5}
rounds=${HUD_BENCH_ROUNDS:-3}
routes=${HUD_BENCH_ROUTES:-/api/status /api/pods /}
concurrencies=${HUD_BENCH_CONCURRENCY:-1 16 64}
exe=${1:-}
if [[ -z "$exe" ]]; then
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/bench --target talvora -j2 >/dev/null
  exe=build/bench/apps/talvora/talvora
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 -o "$work/hud_load" bench/hud_load.cc

source bench/hud_common.sh
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
# Starts `talvora ui` on a free port; sets started_port and started_pid.
start_talvora() {
  started_port=$(free_port)
  "$exe" ui -p "$started_port" >/dev/null &
  started_pid=$!
  pids+=("$started_pid")
  wait_for_port "$started_port"
}

# talvora
start_talvora
tport=$started_port
tpid=$started_pid
idle_rss=$(rss_kb "$tpid")

# nginx with the same bodies, fetched from talvora
mkdir -p "$work/www/api"
curl -s "http://127.0.0.1:$tport/api/status" >"$work/www/api/status"
curl -s "http://127.0.0.1:$tport/api/pods" >"$work/www/api/pods"
curl -s "http://127.0.0.1:$tport/" >"$work/www/index.html"
chmod -R a+rX "$work"
nport=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/error.log crit;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_timeout 0;
  types { }
  server {
    listen 127.0.0.1:$nport backlog=128;
    root $work/www;
    location /api/ { default_type "application/json; charset=utf-8"; }
    location = / { default_type "text/html; charset=utf-8"; try_files /index.html =404; }
  }
}
CONF
"$nginx_bin" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
npid=$!
pids+=("$npid")
wait_for_port "$nport"
nginx_procs=("$npid" $(pgrep -P "$npid"))

for path in /api/status /api/pods /; do
  cmp -s <(curl -s "http://127.0.0.1:$tport$path" | sed 's/"execution_latency_micros":[0-9]*//') \
    <(curl -s "http://127.0.0.1:$nport$path" | sed 's/"execution_latency_micros":[0-9]*//') ||
    { echo "bodies differ for $path" >&2; exit 1; }
done

results="$work/results"
: >"$results"
for path in $routes; do
  for conc in $concurrencies; do
    # A short warm-up each, then interleaved rounds.
    "$work/hud_load" "$tport" "$path" "$conc" 0.5 >/dev/null
    "$work/hud_load" "$nport" "$path" "$conc" 0.5 >/dev/null
    for round in $(seq "$rounds"); do
      if ((round % 2)); then
        run_load talvora "$tport" "$path" "$conc" "$tpid"
        run_load nginx "$nport" "$path" "$conc" "${nginx_procs[@]}"
      else
        run_load nginx "$nport" "$path" "$conc" "${nginx_procs[@]}"
        run_load talvora "$tport" "$path" "$conc" "$tpid"
      fi
    done
  done
done
sleep 3
loaded_rss=$(rss_kb "$tpid")

# Resident memory per idle open connection, on a fresh server.
kill "$tpid"
start_talvora
mport=$started_port
mpid=$started_pid
fresh_rss=$(rss_kb "$mpid")
idle_conns=1000
conn_rss=$(python3 - "$mport" "$mpid" "$idle_conns" <<'PY'
import socket, sys, time
port, pid, n = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
held = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
# A request line begun but not ended: each connection is taken and waits.
for s in held:
    s.sendall(b"GET")
time.sleep(1)  # well inside the 10-second read time-out
for line in open(f"/proc/{pid}/status"):
    if line.startswith("VmRSS:"):
        print(line.split()[1])
PY
)

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "runs: ${rounds} x ${seconds} s per server and case, interleaved; medians"
report_table talvora nginx "$routes" "$concurrencies"
echo
echo "talvora resident memory: idle after start ${idle_rss} kB; idle after the load ${loaded_rss} kB"
echo "fresh server ${fresh_rss} kB; with ${idle_conns} idle connections ${conn_rss} kB," \
  "$(((conn_rss - fresh_rss) / idle_conns)) kB per connection"
