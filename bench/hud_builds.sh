#!/usr/bin/env bash
# Two builds of the Web HUD side by side in one run, to check that a change
# keeps its speed: requests per second, latency and server CPU time per
# request, a new connection per request (bench/hud_load.cc), at concurrency 1,
# 16 and 64 on /api/status, /api/pods and /.
#
# Usage: bash bench/hud_builds.sh BEFORE_TALVORA AFTER_TALVORA
#   HUD_BENCH_SECONDS (default 4) per run, HUD_BENCH_ROUNDS (default 5) runs
#   per build and case, alternating which goes first; medians are reported.
#   HUD_BENCH_ROUTES and HUD_BENCH_CONCURRENCY narrow the cases.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# != 2)); then
  echo "usage: bash bench/hud_builds.sh BEFORE_TALVORA AFTER_TALVORA" >&2
  exit 2
fi
builds=(before after)
exes=("$1" "$2")
seconds=${HUD_BENCH_SECONDS:-4}
rounds=${HUD_BENCH_ROUNDS:-5}
routes=${HUD_BENCH_ROUTES:-/api/status /api/pods /}
concurrencies=${HUD_BENCH_CONCURRENCY:-1 16 64}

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
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

ports=()
server_pids=()
for i in 0 1; do
  port=$(free_port)
  "${exes[$i]}" ui -p "$port" >/dev/null &
  pids+=($!)
  server_pids+=($!)
  ports+=("$port")
  wait_for_port "$port"
done

results="$work/results"
: >"$results"
run() {  # build index, path, concurrency
  local i=$1 path=$2 conc=$3 before after line
  before=$(cpu_ticks "${server_pids[$i]}")
  line=$("$work/hud_load" "${ports[$i]}" "$path" "$conc" "$seconds")
  after=$(cpu_ticks "${server_pids[$i]}")
  echo "${builds[$i]} $path $conc $line cpu_ticks=$((after - before))" >>"$results"
}
for path in $routes; do
  for conc in $concurrencies; do
    for i in 0 1; do "$work/hud_load" "${ports[$i]}" "$path" "$conc" 0.5 >/dev/null; done
    for round in $(seq "$rounds"); do
      if ((round % 2)); then run 0 "$path" "$conc"; run 1 "$path" "$conc"
      else run 1 "$path" "$conc"; run 0 "$path" "$conc"; fi
    done
  done
done

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs: ${rounds} x ${seconds} s per build and case, alternating; medians"
python3 - "$results" "$(getconf CLK_TCK)" "$routes" "$concurrencies" <<'PY'
import collections, statistics, sys
ticks = int(sys.argv[2])
routes = sys.argv[3].split()
concurrencies = [int(c) for c in sys.argv[4].split()]
runs = collections.defaultdict(list)
for line in open(sys.argv[1]):
    build, path, conc, *fields = line.split()
    f = dict(x.split("=") for x in fields)
    n = int(f["requests"])
    runs[(path, int(conc), build)].append({
        "rps": float(f["rps"]), "p50": int(f["p50_us"]), "p99": int(f["p99_us"]),
        "errors": int(f["errors"]),
        "cpu": int(f["cpu_ticks"]) * 1e6 / ticks / n if n else float("nan")})
def med(path, conc, build, key):
    return statistics.median(r[key] for r in runs[(path, conc, build)])
print()
print("| route | conc | req/s before | req/s after | after / before | p50 µs b / a "
      "| p99 µs b / a | CPU µs/req b / a | after / before | errors b / a |")
print("|---|---|---|---|---|---|---|---|---|---|")
for path in routes:
    for conc in concurrencies:
        b = lambda k: med(path, conc, "before", k)
        a = lambda k: med(path, conc, "after", k)
        errs = lambda s: sum(r["errors"] for r in runs[(path, conc, s)])
        print(f"| {path} | {conc} | {b('rps'):.0f} | {a('rps'):.0f} | {a('rps') / b('rps'):.3f} "
              f"| {b('p50'):.0f} / {a('p50'):.0f} | {b('p99'):.0f} / {a('p99'):.0f} "
              f"| {b('cpu'):.1f} / {a('cpu'):.1f} | {a('cpu') / b('cpu'):.3f} "
              f"| {errs('before')} / {errs('after')} |")
PY
