#!/usr/bin/env bash
# The MCP server against a minimal stdio server built with the official
# TypeScript SDK that serves a fixed text of the size of one list_pods reply,
# in one run: tools/call requests for list_pods through a pipe, pipelined in
# one burst and one at a time (the client asleep while it waits, and polling);
# then the time to answer one very long line.
#   REQUESTS (default 20000) requests per measurement, ROUNDS (default 5)
#   alternating rounds of both servers.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench > /dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" --target talvora > /dev/null
bin=build/release/apps/talvora/talvora
requests=${REQUESTS:-20000}
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 -pthread -o "$work/mcp_client" bench/mcp_client.cc
printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_pods"}}' |
  "$bin" mcp |
  python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin)["result"]["content"][0]["text"])' \
    > "$work/pods.txt"

echo "date: $(date -u)"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p')"
echo "requests per measurement: $requests, rounds: $rounds"
for round in $(seq "$rounds"); do
  for mode in pipelined sequential polling; do
    echo "server=talvora round=$round $("$work/mcp_client" "$mode" "$requests" -- "$bin" mcp)"
    # Node warns on its standard error about listeners under load; not ours.
    echo "server=sdk round=$round $("$work/mcp_client" "$mode" "$requests" -- \
      node bench/mcp_sdk_server.mjs "$work/pods.txt" 2> /dev/null)"
  done
done | tee "$work/runs.txt"

python3 - "$work/runs.txt" <<'PY'
import statistics, sys
runs = [dict(field.split("=", 1) for field in line.split()) for line in open(sys.argv[1])]
def median(server, mode, key):
    return statistics.median(float(r[key]) for r in runs if r["server"] == server and r["mode"] == mode)
print()
print("| server | mode | req/s (median) | p50 µs | p90 µs | p99 µs | p99.9 µs | RSS at start → end (KB) | peak RSS (KB) |")
print("|---|---|---|---|---|---|---|---|---|")
for server in ("talvora", "sdk"):
    for mode in ("pipelined", "sequential", "polling"):
        latency = tuple("%.1f" % median(server, mode, key) for key in ("p50_us", "p90_us", "p99_us", "p999_us")) \
            if mode != "pipelined" else ("", "", "", "")
        print("| %s | %s | %.0f | %s | %s | %s | %s | %.0f → %.0f | %.0f |" % (
            server, mode, median(server, mode, "rps"), *latency,
            median(server, mode, "start_rss_kb"), median(server, mode, "rss_kb"),
            median(server, mode, "peak_rss_kb")))
ratios = []
for r in runs:
    if r["server"] == "talvora" and r["mode"] == "pipelined":
        sdk = next(s for s in runs if s["server"] == "sdk" and s["mode"] == "pipelined"
                   and s["round"] == r["round"])
        ratios.append(float(r["rps"]) / float(sdk["rps"]))
print()
print("pipelined throughput talvora / sdk, per round: %s; median %.1fx" % (
    ", ".join("%.1f" % x for x in ratios), statistics.median(ratios)))
print("talvora p99 one at a time, per round (µs): sleeping client %s; polling client %s" % tuple(
    ", ".join("%.1f" % float(r["p99_us"]) for r in runs if r["server"] == "talvora" and r["mode"] == mode)
    for mode in ("sequential", "polling")))
PY

# One long line: a 50 MB pod name that the error reply echoes, and a 50 MB
# member that the decoder skips; 5 MB of the first for the slope.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
def line(name, size, skipped):
    filler = "a" * size
    with open(f"{work}/{name}", "w") as f:
        if skipped:
            f.write('{"jsonrpc":"2.0","id":1,"method":"ping","extra":"%s"}\n' % filler)
        else:
            f.write('{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_pod_logs",'
                    '"arguments":{"pod_name":"%s"}}}\n' % filler)
line("echo5.txt", 5_000_000, False)
line("echo50.txt", 50_000_000, False)
line("skip50.txt", 50_000_000, True)
PY
echo
hyperfine --warmup 1 --runs "${LONG_RUNS:-10}" --export-markdown "$work/long.md" \
  -n "cat 50 MB" "cat $work/echo50.txt > /dev/null" \
  -n "5 MB pod name" "$bin mcp < $work/echo5.txt > /dev/null" \
  -n "50 MB pod name" "$bin mcp < $work/echo50.txt > /dev/null" \
  -n "50 MB skipped member" "$bin mcp < $work/skip50.txt > /dev/null" > /dev/null
cat "$work/long.md"
echo
echo "| line | peak RSS (KB) |"
echo "|---|---|"
for name in echo5 echo50 skip50; do
  echo "| $name | $(/usr/bin/time -f %M "$bin" mcp < "$work/$name.txt" 2>&1 > /dev/null) |"
done
