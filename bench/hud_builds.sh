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

source bench/hud_common.sh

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
  run_load "${builds[$1]}" "${ports[$1]}" "$2" "$3" "${server_pids[$1]}"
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
for i in 0 1; do
  echo "${builds[$i]}: / is $(curl -s "http://127.0.0.1:${ports[$i]}/" | wc -c) bytes"
done
report_table after before "$routes" "$concurrencies"
