#!/usr/bin/env bash
# Fails unless two builds of the executable are the same, byte for byte:
# anyone can rebuild a release from its commit and compare its SHA-256 with
# the signed one. Given one build folder, it builds the executable a second
# time, the way the README's Install section does, from a copy of the source
# tree in another folder; given two, it compares the builds they hold (made
# from checkouts in different folders, for a check worth the name).
#
#   scripts/check-reproducible.sh [FIRST_BUILD_FOLDER [SECOND_BUILD_FOLDER]]
#                                 (default build/install-check)
set -uo pipefail
cd "$(dirname "$0")/.." || exit
first=${1:-build/install-check}
[[ -x $first/apps/talvora/talvora ]] || { echo "FAIL: no executable in $first"; exit 1; }
second=${2:-}
if [[ -z $second ]]; then
  # Longer names for both the source and the build folder, so that a path
  # that leaks into the bytes shows.
  copy=$(mktemp -d)/another-checkout-of-talvora
  second=$copy/build/release-second
  log=$copy.log
  trap 'rm -rf "$(dirname "$copy")"' EXIT
  mkdir -p "$copy"
  tar -c --exclude=./build --exclude=./node_modules --exclude=./.git . | tar -x -C "$copy"
  if ! (cd "$copy" && cmake -S . -B "$second" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
    cmake --build "$second" -j "$(nproc)" --target talvora) > "$log" 2>&1; then
    cat "$log"
    echo "FAIL: the second build"
    exit 1
  fi
fi
[[ -x $second/apps/talvora/talvora ]] || { echo "FAIL: no executable in $second"; exit 1; }
read -r one _ < <(sha256sum "$first/apps/talvora/talvora")
read -r two _ < <(sha256sum "$second/apps/talvora/talvora")
if [[ $one != "$two" ]]; then
  echo "FAIL: two builds of one tree differ: $one in $first, $two in $second"
  cmp "$first/apps/talvora/talvora" "$second/apps/talvora/talvora" | head -1
  exit 1
fi
echo "reproducible: builds in two source and build folders gave the same executable, SHA-256 $one"
