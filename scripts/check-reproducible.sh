#!/usr/bin/env bash
# Builds the executable a second time, in another folder, the way the
# README's Install section does, and fails unless it is the same, byte for
# byte, as the one in the first folder: anyone can rebuild a release and
# compare its SHA-256 with the signed one.
#
#   scripts/check-reproducible.sh [FIRST_BUILD_FOLDER]    (default build/install-check)
set -uo pipefail
cd "$(dirname "$0")/.." || exit
first=${1:-build/install-check}
# A longer name, so that a path that leaks into the bytes shows.
second=$first-second-folder
log=$(mktemp)
trap 'rm -f "$log"; rm -rf "$second"' EXIT

[[ -x $first/apps/talvora/talvora ]] || { echo "FAIL: no executable in $first"; exit 1; }
rm -rf "$second"
if ! { cmake -S . -B "$second" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
  cmake --build "$second" -j "$(nproc)" --target talvora; } > "$log" 2>&1; then
  cat "$log"
  echo "FAIL: the second build"
  exit 1
fi
read -r one _ < <(sha256sum "$first/apps/talvora/talvora")
read -r two _ < <(sha256sum "$second/apps/talvora/talvora")
if [[ $one != "$two" ]]; then
  echo "FAIL: two builds of one commit differ: $one in $first, $two in $second"
  cmp "$first/apps/talvora/talvora" "$second/apps/talvora/talvora" | head -1
  exit 1
fi
echo "reproducible: $first and $second built the same executable, SHA-256 $one"
