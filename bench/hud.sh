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

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/api/status" && return 0
    sleep 0.05
  done
  echo "nothing answers on port $1" >&2
  return 1
}
# utime + stime of the given processes, in clock ticks.
cpu_ticks() {
  local sum=0
  for pid in "$@"; do sum=$((sum + $(awk '{print $14 + $15}' "/proc/$pid/stat"))); done
  echo "$sum"
}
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

ticks=$(getconf CLK_TCK)
results="$work/results"
: >"$results"
run() {  # server port path concurrency pids...
  local server=$1 port=$2 path=$3 conc=$4
  shift 4
  local before after line
  before=$(cpu_ticks "$@")
  line=$("$work/hud_load" "$port" "$path" "$conc" "$seconds")
  after=$(cpu_ticks "$@")
  echo "$server $path $conc $line cpu_ticks=$((after - before))" >>"$results"
}
for path in $routes; do
  for conc in $concurrencies; do
    # A short warm-up each, then interleaved rounds.
    "$work/hud_load" "$tport" "$path" "$conc" 0.5 >/dev/null
    "$work/hud_load" "$nport" "$path" "$conc" 0.5 >/dev/null
    for round in $(seq "$rounds"); do
      if ((round % 2)); then
        run talvora "$tport" "$path" "$conc" "$tpid"
        run nginx "$nport" "$path" "$conc" "${nginx_procs[@]}"
      else
        run nginx "$nport" "$path" "$conc" "${nginx_procs[@]}"
        run talvora "$tport" "$path" "$conc" "$tpid"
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
python3 - "$results" "$ticks" "$routes" "$concurrencies" <<'PY'
import collections, statistics, sys
ticks = int(sys.argv[2])
routes = sys.argv[3].split()
concurrencies = [int(c) for c in sys.argv[4].split()]
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    server, path, conc, *fields = line.split()
    f = dict(x.split("=") for x in fields)
    n = int(f["requests"])
    runs[(path, int(conc), server)].append({
        "rps": float(f["rps"]), "p50": int(f["p50_us"]), "p99": int(f["p99_us"]),
        "errors": int(f["errors"]),
        "cpu": int(f["cpu_ticks"]) * 1e6 / ticks / n if n else float("nan")})
def med(path, conc, server, key):
    return statistics.median(r[key] for r in runs[(path, conc, server)])
print()
print("| route | conc | req/s talvora | req/s nginx | ratio | p50 µs t / n | p99 µs t / n "
      "| CPU µs/req t / n | ratio | errors t / n |")
print("|---|---|---|---|---|---|---|---|---|---|")
for path in routes:
    for conc in concurrencies:
        t = lambda k: med(path, conc, "talvora", k)
        n = lambda k: med(path, conc, "nginx", k)
        errs = lambda s: sum(r["errors"] for r in runs[(path, conc, s)])
        print(f"| {path} | {conc} | {t('rps'):.0f} | {n('rps'):.0f} | {t('rps') / n('rps'):.2f} "
              f"| {t('p50'):.0f} / {n('p50'):.0f} | {t('p99'):.0f} / {n('p99'):.0f} "
              f"| {t('cpu'):.1f} / {n('cpu'):.1f} | {t('cpu') / n('cpu'):.2f} "
              f"| {errs('talvora')} / {errs('nginx')} |")
PY
echo
echo "talvora resident memory: idle after start ${idle_rss} kB; idle after the load ${loaded_rss} kB"
echo "fresh server ${fresh_rss} kB; with ${idle_conns} idle connections ${conn_rss} kB," \
  "$(((conn_rss - fresh_rss) / idle_conns)) kB per connection"
