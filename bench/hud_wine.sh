#!/usr/bin/env bash
# The Windows build's Web HUD under Wine beside floors built with the same
# mingw-w64 toolchain and run under the same Wine, each sending the bytes the
# HUD sent for the route: a blocking Winsock server (bench/hud_floor_blocking.cc:
# accept, one recv, one send, close), a one-thread completion-port server
# (bench/hud_floor_iocp.cc) and a one-thread WSAPoll server
# (bench/hud_floor_poll.cc). "_close" closes at once after the send; "_drain"
# ends as the HUD does: half-close, drain to the client's end, close.
# Requests per second, latency (connect to last byte) and CPU time per request
# (the server's and wineserver's), a new connection per request
# (bench/hud_load.cc), interleaved rounds; medians. Figures under Wine are not
# Windows figures, but each server pays the same Wine.
#
# Usage: bash bench/hud_wine.sh [TALVORA_EXE [BEFORE_EXE]]
#   (default build/win64/apps/talvora/talvora.exe); BEFORE_EXE, an earlier
#   build, is measured in the same rounds and compared.
#   HUD_BENCH_SECONDS (default 4) per run, HUD_BENCH_ROUNDS (default 5) runs
#   per server and case; HUD_BENCH_ROUTE (default /api/status);
#   HUD_BENCH_CONCURRENCY (default "1 16").
set -euo pipefail
cd "$(dirname "$0")/.."

exe=$(realpath "${1:-build/win64/apps/talvora/talvora.exe}")
before=${2:+$(realpath "$2")}
seconds=${HUD_BENCH_SECONDS:-4}
rounds=${HUD_BENCH_ROUNDS:-5}
route=${HUD_BENCH_ROUTE:-/api/status}
concurrencies=${HUD_BENCH_CONCURRENCY:-1 16}
export WINEPREFIX=${WINEPREFIX:-$PWD/build/win64/wine-prefix} WINEDEBUG=-all
unset DISPLAY

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  wineserver -k </dev/null >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O2 -std=c++20 -o "$work/hud_load" bench/hud_load.cc
for floor in hud_floor_blocking hud_floor_iocp hud_floor_poll; do
  x86_64-w64-mingw32-g++-posix -O2 -static -o "$work/$floor.exe" "bench/$floor.cc" -lws2_32 -lmswsock
done
wineserver -p </dev/null >/dev/null 2>&1 || true # one server for the whole run
wine "$work/hud_floor_blocking.exe" >/dev/null 2>&1 || true # the prefix is made on first use
# This prefix's server (other prefixes may have their own): it works in a
# folder named after the prefix's device and inode.
server_dir=server-$(printf '%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
wineserver_pid=
for pid in $(pgrep -u "$(id -u)" wineserver); do
  [[ $(readlink "/proc/$pid/cwd") == */"$server_dir" ]] && wineserver_pid=$pid
done
[[ -n $wineserver_pid ]] || { echo "no wineserver for $WINEPREFIX" >&2; exit 1; }

source bench/hud_common.sh
# Starts a Windows program under Wine; sets started_port and started_pid.
start_wine() {
  started_port=$(free_port)
  local program=$1
  shift
  wine "$program" "${@//PORT/$started_port}" >/dev/null &
  started_pid=$!
  pids+=("$started_pid")
  wait_for_port "$started_port"
}

labels=(talvora.exe)
start_wine "$exe" ui -p PORT
ports=("$started_port")
server_pids=("$started_pid")
# The exact bytes of one answer, head and body.
python3 - "${ports[0]}" "$route" >"$work/response" <<'PY'
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % sys.argv[2].encode())
out = b""
while chunk := s.recv(65536):
    out += chunk
sys.stdout.buffer.write(out)
PY
if [[ -n $before ]]; then
  labels+=(before.exe)
  start_wine "$before" ui -p PORT
  ports+=("$started_port")
  server_pids+=("$started_pid")
fi
floors=("blocking hud_floor_blocking.exe PORT $work/response"
  "blocking_drain hud_floor_blocking.exe PORT $work/response drain"
  "iocp_close hud_floor_iocp.exe PORT $work/response close"
  "iocp_drain hud_floor_iocp.exe PORT $work/response drain"
  "poll_drain hud_floor_poll.exe PORT $work/response")
for floor in "${floors[@]}"; do
  read -r -a words <<<"$floor"
  labels+=("${words[0]}")
  start_wine "$work/${words[1]}" "${words[@]:2}"
  ports+=("$started_port")
  server_pids+=("$started_pid")
done

results="$work/results"
: >"$results"
for conc in $concurrencies; do
  for i in "${!labels[@]}"; do "$work/hud_load" "${ports[$i]}" "$route" "$conc" 0.5 >/dev/null; done
  for round in $(seq "$rounds"); do
    order=("${!labels[@]}")
    ((round % 2)) || order=($(printf '%s\n' "${order[@]}" | tac))
    for i in "${order[@]}"; do
      run_load "${labels[$i]}" "${ports[$i]}" "$route" "$conc" "${server_pids[$i]}" "$wineserver_pid"
    done
  done
done

echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), $(wine --version)"
echo "runs: ${rounds} x ${seconds} s per server and case, interleaved; medians;" \
  "CPU is the server's and wineserver's"
[[ -n $before ]] && report_table talvora.exe before.exe "$route" "$concurrencies"
for other in blocking blocking_drain iocp_close iocp_drain poll_drain; do
  report_table talvora.exe "$other" "$route" "$concurrencies"
done
for other in blocking_drain iocp_close iocp_drain poll_drain; do
  report_table "$other" blocking "$route" "$concurrencies"
done
