#!/usr/bin/env bash
# The Windows build under Wine beside the Linux build, in one run: console
# start-up of `pods` against a trivial mingw-built program (both under Wine),
# MCP requests pipelined through a pipe, and HUD requests with wrk. Figures
# under Wine are indications of the Windows build's own costs, not Windows
# figures.
#   WIN (default build/win64) and LINUX (default build/ci) build folders;
#   REQUESTS (default 20000) MCP requests; SECONDS_EACH (default 5) per wrk run.
set -euo pipefail
cd "$(dirname "$0")/.."
win=${WIN:-build/win64}
linux=${LINUX:-build/ci}
requests=${REQUESTS:-20000}
seconds=${SECONDS_EACH:-5}
exe=$win/apps/talvora/talvora.exe
bin=$linux/apps/talvora/talvora
export WINEPREFIX=$PWD/$win/wine-prefix WINEDEBUG=-all
unset DISPLAY
work=$(mktemp -d)
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

printf 'int main() { return 0; }\n' >"$work/trivial.cc"
x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/trivial.exe" "$work/trivial.cc"
wine "$work/trivial.exe" # the prefix is made on first use

echo "date: $(date -u)"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), $(wine --version)"
echo "== start-up under Wine =="
hyperfine -N --warmup 5 --runs 100 --export-json "$work/start.json" \
  "wine $work/trivial.exe" "wine $exe pods" "$bin pods" >/dev/null
python3 - "$work/start.json" <<'PY'
import json, sys
r = {x["command"].split()[-1] if "wine" not in x["command"] else x["command"].split()[1].rsplit("/", 1)[-1] + (" pods" if x["command"].endswith("pods") else ""): x for x in json.load(open(sys.argv[1]))["results"]}
base = [x for k, x in r.items() if k.startswith("trivial")][0]["median"]
for k, x in r.items():
    print(f"  {k:<22} median {x['median']*1000:7.2f} ms  ({x['median']/base:4.2f} x trivial.exe)")
PY

echo "== MCP: $requests tools/call list_pods requests in one burst =="
python3 - "$requests" >"$work/requests.txt" <<'PY'
import sys
for i in range(int(sys.argv[1])):
    print('{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"list_pods"}}' % (i + 1))
PY
for name in linux windows; do
  run=("$bin" mcp)
  [[ $name == windows ]] && run=(wine "$exe" mcp)
  start=${EPOCHREALTIME//[!0-9]/}
  lines=$("${run[@]}" <"$work/requests.txt" | wc -l)
  us=$((${EPOCHREALTIME//[!0-9]/} - start))
  echo "  $name: $lines replies in $((us / 1000)) ms, $((requests * 1000000 / us)) requests/s"
done

echo "== HUD: GET /api/status with wrk, 2 threads, 16 connections, ${seconds} s =="
for name in linux windows; do
  port=$((17000 + RANDOM % 2000))
  if [[ $name == windows ]]; then wine "$exe" ui -p "$port" >/dev/null & else "$bin" ui -p "$port" >/dev/null & fi
  pid=$!
  sleep 2
  rate=$(wrk -t2 -c16 -d"${seconds}s" "http://127.0.0.1:$port/api/status" | awk '/Requests\/sec/ {print $2}')
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "  $name: $rate requests/s"
done
