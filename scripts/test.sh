#!/usr/bin/env bash
# Sets everything up, then builds and runs every test twice: a normal build
# and an AddressSanitizer + UndefinedBehaviorSanitizer build; then builds the
# fuzzers and runs each for a short time. Each build's tests run whatever the
# other build gave; the last line counts them all, and the exit status is
# non-zero if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

passed=0
failed=0
timings=()
summaries=()

# Runs a command as one named phase and records how long it took.
phase() {
  local name=$1
  shift
  local start=${EPOCHREALTIME//[!0-9]/}
  "$@"
  local rc=$?
  local us=$((${EPOCHREALTIME//[!0-9]/} - start))
  local took
  printf -v took '%d.%d s' $((us / 1000000)) $((us / 100000 % 10))
  echo "--- $name took $took"
  timings+=("$(printf '  %-24s %10s' "$name" "$took")")
  return $rc
}

# The tests that run node use the same one, found afresh on every run: a
# build folder may remember a node that is gone.
cmake_node=()
if command -v node >/dev/null 2>&1; then
  cmake_node=("-DNODE_EXECUTABLE=$(command -v node)")
fi

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "${cmake_node[@]}" "$@" && cmake --build "$dir" -j "$jobs"
}

# Runs one build's tests, keeping ctest's output in a log as well.
run_ctest() {
  local dir=$1 junit=$2 log=$3
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" -LE long \
    --no-tests=error --output-junit "$junit" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# Prints "PASSED FAILED" from a ctest JUnit report.
junit_counts() {
  python3 -c '
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
suites = [root] if root.tag == "testsuite" else root.iter("testsuite")
passed = failed = 0
for s in suites:
    n = lambda key: int(s.get(key, 0))
    failed += n("failures")
    passed += n("tests") - n("failures") - n("skipped") - n("disabled")
print(passed, failed)
' "$1" 2>/dev/null
}

# Builds one configuration and runs its tests, adding to the counts. A build
# that does not compile counts as one failed test, and its tests do not run:
# they would test what an earlier build left behind.
build_and_test() {
  local name=$1 dir=$2
  shift 2
  echo "=== $name: build ($dir) ==="
  if ! phase "$name: build" configure_and_build "$dir" "$@"; then
    echo "=== $name: the build failed; counted as 1 failed, its tests not run ==="
    failed=$((failed + 1))
    summaries+=("$name: the build failed")
    return
  fi

  echo "=== $name: tests ==="
  local junit=$PWD/$dir/test-results.xml log=$PWD/$dir/test-output.log
  rm -f "$junit"
  phase "$name: tests" run_ctest "$dir" "$junit" "$log"
  local rc=$?

  local p f
  if ! read -r p f < <(junit_counts "$junit"); then
    echo "=== $name: ctest wrote no test report; counted as 1 failed ==="
    p=0 f=1
  elif ((rc != 0 && f == 0)); then
    echo "=== $name: ctest ended with status $rc without a failed test; counted as 1 failed ==="
    f=1
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  summaries+=("$name ($p passed, $f failed):"$'\n'"$(sed -n '/tests passed, .* tests failed out of/,$p' "$log")")
}

echo "=== set-up ==="
if ! phase "set-up" bash scripts/setup.sh --tests; then
  echo "=== set-up failed; counted as 1 failed, the builds are tried anyway ==="
  failed=$((failed + 1))
  summaries+=("set-up: failed")
fi

# Line tables are enough for a backtrace; full debug information would cost
# this build a third of its compile time.
build_and_test "normal build" build/ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORA_WERROR=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
build_and_test "sanitizer build" build/sanitize -DCMAKE_BUILD_TYPE=Debug -DTALVORA_WERROR=ON -DTALVORA_SANITIZE=ON

# The fuzzers: a clang build of their own, then each target for a short,
# fixed time (TALVORA_FUZZ_SECONDS, 30 by default); each target counts as one
# test, and a finding fails it.
run_fuzzers() {
  bash scripts/fuzz.sh --run-only "${TALVORA_FUZZ_SECONDS:-30}" 2>&1 | tee "$1"
  return "${PIPESTATUS[0]}"
}
echo "=== fuzzers: build (build/fuzz) ==="
if ! phase "fuzzers: build" bash scripts/fuzz.sh --build-only; then
  echo "=== fuzzers: the build failed; counted as 1 failed, they do not run ==="
  failed=$((failed + 1))
  summaries+=("fuzzers: the build failed")
else
  echo "=== fuzzers: run ==="
  fuzz_log=$PWD/build/fuzz/fuzz-output.log
  phase "fuzzers: run" run_fuzzers "$fuzz_log"
  if read -r fuzz_total fuzz_failed < <(sed -n 's/^fuzzing: \([0-9]*\) targets, \([0-9]*\) failed$/\1 \2/p' "$fuzz_log"); then
    passed=$((passed + fuzz_total - fuzz_failed))
    failed=$((failed + fuzz_failed))
  else
    echo "=== fuzzers: no report; counted as 1 failed ==="
    failed=$((failed + 1))
  fi
  summaries+=("fuzzers:"$'\n'"$(grep -E '^fuzz(_|ing:)' "$fuzz_log")")
fi

echo
echo "=== summary ==="
for s in "${summaries[@]}"; do
  echo "$s"
  echo
done
echo "time:"
printf '%s\n' "${timings[@]}"
echo "$passed passed, $failed failed"
((failed == 0))
