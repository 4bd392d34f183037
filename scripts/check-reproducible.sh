#!/usr/bin/env bash
# Builds the executable a second time, from a copy of the source tree in
# another folder, the way the README's Install section does, and fails unless
# it is the same, byte for byte, as the one in the first build folder: anyone
# can rebuild a release from its commit and compare its SHA-256 with the
# signed one.
#
#   scripts/check-reproducible.sh [FIRST_BUILD_FOLDER]    (default build/install-check)
set -uo pipefail
cd "$(dirname "$0")/.." || exit
first=${1:-build/install-check}
# Longer names for both the source and the build folder, so that a path that
# leaks into the bytes shows.
copy=$(mktemp -d)/another-checkout-of-talvora
second=$copy/build/release-second
log=$copy.log
trap 'rm -rf "$(dirname "$copy")"' EXIT

[[ -x $first/apps/talvora/talvora ]] || { echo "FAIL: no executable in $first"; exit 1; }
mkdir -p "$copy"
tar -c --exclude=./build --exclude=./node_modules --exclude=./.git . | tar -x -C "$copy"
if ! (cd "$copy" && cmake -S . -B "$second" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF &&
  cmake --build "$second" -j "$(nproc)" --target talvora) > "$log" 2>&1; then
  cat "$log"
  echo "FAIL: the second build"
  exit 1
fi
read -r one _ < <(sha256sum "$first/apps/talvora/talvora")
read -r two _ < <(sha256sum "$second/apps/talvora/talvora")
if [[ $one != "$two" ]]; then
  echo "FAIL: two builds of one tree differ: $one in $first, $two in $second"
  cmp "$first/apps/talvora/talvora" "$second/apps/talvora/talvora" | head -1
  exit 1
fi
echo "reproducible: a second build in another source and build folder gave the same executable, SHA-256 $one"
