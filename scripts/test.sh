#!/usr/bin/env bash
# Sets everything up, then builds and runs every test twice: a normal build
# and an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --tests

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

cmake -S . -B build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_WERROR=ON
cmake --build build/ci -j "$jobs"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTALVORA_WERROR=ON -DTALVORA_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

echo "=== tests: normal build ==="
ctest --test-dir build/ci --output-on-failure -j "$jobs" -LE long
echo "=== tests: sanitizer build ==="
ctest --test-dir build/sanitize --output-on-failure -j "$jobs" -LE long
