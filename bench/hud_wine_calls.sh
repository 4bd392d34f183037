#!/usr/bin/env bash
# How many requests to wineserver a connection costs, by kind: a Windows HUD
# server (or a floor) under a wineserver that logs every request (-d1), 50
# runs of bench/hud_load, each request counted per connection (one
# send_socket each). Under Wine each such request is a round trip between
# processes, so their number bounds what a server can do there.
#
# Usage: bash bench/hud_wine_calls.sh PROGRAM.exe ARGS... (PORT stands for
# the port), e.g.
#   bash bench/hud_wine_calls.sh build/win64/apps/talvora/talvora.exe ui -p PORT
# Stops this prefix's wineserver first (WINEPREFIX, default build/win64's).
set -euo pipefail
cd "$(dirname "$0")/.."
export WINEPREFIX=${WINEPREFIX:-$PWD/build/win64/wine-prefix} WINEDEBUG=-all
unset DISPLAY

work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -std=c++20 -o "$work/hud_load" bench/hud_load.cc
source bench/hud_common.sh

wineserver -k </dev/null >/dev/null 2>&1 || true
sleep 1
wineserver -f -d1 -p 2>"$work/log" &
sleep 0.5
port=$(free_port)
program=$1
shift
wine "$program" "${@//PORT/$port}" >/dev/null 2>&1 &
server=$!
wait_for_port "$port"
sleep 2 # start-up requests end
from=$(wc -l <"$work/log")
for _ in $(seq 50); do "$work/hud_load" "$port" /api/status 1 0.001 >/dev/null; done
sleep 1
# Requests only ("name( args )"), not their replies ("name() = ...").
tail -n +"$((from + 1))" "$work/log" | grep -E '^[0-9a-f]{4}: [a-z_]+\(' | grep -v '() =' |
  sed -E 's/^[0-9a-f]{4}: ([a-z_]+)\(.*/\1/' >"$work/requests"
connections=$(grep -cx send_socket "$work/requests")
echo "$(basename "$program") $*: $connections connections," \
  "$(awk -v n="$connections" 'END {printf "%.1f", NR / n}' "$work/requests") wineserver requests each"
sort "$work/requests" | uniq -c | sort -rn | awk -v n="$connections" '$1 / n >= 0.05 {printf "  %5.2f %s\n", $1 / n, $2}'
