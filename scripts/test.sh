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
if ! phase "set-up" bash scripts/setup.sh --tests --windows --arm64; then
  echo "=== set-up failed; counted as 1 failed, the builds are tried anyway ==="
  failed=$((failed + 1))
  summaries+=("set-up: failed")
fi

# The program as released (the README's Release build, which the install
# check below compares it with), its tests run against it.
build_and_test "normal build" build/ci -DCMAKE_BUILD_TYPE=Release -DTALVORA_WERROR=ON
# The sanitizers' reports need only line tables. A position-dependent
# executable starts a third faster here, without relocating the
# sanitizers' tables, and the process suites start it hundreds of times.
build_and_test "sanitizer build" build/sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1" \
  -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DTALVORA_WERROR=ON -DTALVORA_SANITIZE=ON

# The fuzzers: a clang build of their own, then each target for a short,
# fixed time (TALVORA_FUZZ_SECONDS, 20 by default); each target counts as one
# test, and a finding fails it.
run_fuzzers() {
  bash scripts/fuzz.sh --run-only "${TALVORA_FUZZ_SECONDS:-20}" 2>&1 | tee "$1"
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

# The README's Install section as a user follows it, in a checkout of its
# own at a longer path; then its executable must be the normal build's, byte
# for byte (a path that leaks into the bytes shows). Each counts as one test.
check_step() {
  local name=$1
  shift
  echo "=== $name ==="
  if phase "$name" "$@"; then
    passed=$((passed + 1))
    summaries+=("$name: passed")
  else
    failed=$((failed + 1))
    summaries+=("$name: FAILED")
  fi
}
install_copy=$PWD/build/install-check/another-checkout-of-talvora
rm -rf build/install-check
mkdir -p "$install_copy"
tar -c --exclude=./build --exclude=./node_modules --exclude=./.git . | tar -x -C "$install_copy"
check_step "install path" bash "$install_copy/scripts/check-install.sh" build/release
check_step "reproducible build" bash scripts/check-reproducible.sh build/ci "$install_copy/build/release"

# Adds a CTest JUnit report's counts, or one failure when there is none.
count_report() {
  local name=$1 junit=$2 log=$3 rc=$4 p f
  if ! read -r p f < <(junit_counts "$junit"); then
    echo "=== $name: ctest wrote no test report; counted as 1 failed ==="
    p=0 f=1
  elif ((rc != 0 && f == 0)); then
    f=1
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  summaries+=("$name ($p passed, $f failed):"$'\n'"$(sed -n '/tests passed, .* tests failed out of/,$p' "$log")")
}

# Runs one check of a release stage as a timed phase; it counts as one test,
# and a failure says what is wrong.
count_check() {
  local name=$1 wrong=$2
  shift 2
  if phase "$name" "$@"; then
    passed=$((passed + 1))
  else
    echo "=== $wrong; counted as 1 failed ==="
    failed=$((failed + 1))
  fi
}

# The Windows build under Wine: talvora.exe and the unit tests of the shared
# code and its platform files, then the normal build's process, browser and
# SDK suites against talvora.exe. Only what Wine runs is built.
win=build/win64
windows_build() {
  configure_and_build "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTALVORA_WERROR=ON
}
# One wineserver for the whole stage: a process then starts in tens of
# milliseconds instead of a second. No display: Wine runs headless.
export WINEPREFIX=$PWD/$win/wine-prefix WINEDEBUG=-all
unset DISPLAY
# The suites run the program through this, with whatever environment they choose.
write_wine_launcher() {
  printf '#!/bin/sh\nWINEPREFIX=%q WINEDEBUG=-all exec %q %q "$@"\n' \
    "$WINEPREFIX" "$(command -v wine)" "$PWD/$win/apps/talvora/talvora.exe" >"$win/talvora-wine"
  chmod +x "$win/talvora-wine"
}
# The suites' tests that do not apply: the announcement test reads Linux's
# own files (/dev/zero, /dev/full), descriptor limits are Linux's own, and a
# process's peak memory under Wine includes Wine's own. The update's own
# Windows tests run with the unit tests above.
windows_skipped='Process\.UpdateAnnouncementErrors|HudProcess\.RunningOutOfDescriptorsOnlyPausesAccepting'
windows_skipped+='|McpProcess\.LongLineTakesTheLineItsReplyAndAFixedMargin'
windows_suites() {
  TALVORA_TEST_EXE=$PWD/$win/talvora-wine TALVORA_TEST_PLATFORM=windows \
    ctest --test-dir build/ci --output-on-failure -j "$jobs" \
    -R '^(Process\.|HudProcess\.|McpProcess\.|hud_browser$|mcp_sdk_client$)' -E "^($windows_skipped)$" \
    --no-tests=error --output-junit "$PWD/$win/e2e-results.xml" 2>&1 | tee "$win/e2e-output.log"
  return "${PIPESTATUS[0]}"
}
# The release zip: the program as built and tested, its licence, README and
# changelog, the third-party notices as the build made them, and the licences
# of the fonts built into it; nothing else.
windows_zip() {
  rm -f "$win"/talvora-*-win64.zip
  (cd "$win" && cpack -G ZIP >/dev/null) || return
  local zip=("$win"/talvora-*-win64.zip) listing
  listing=$(python3 -c 'import sys, zipfile; print("\n".join(sorted(n for n in zipfile.ZipFile(sys.argv[1]).namelist() if not n.endswith("/"))))' "${zip[0]}")
  diff <(printf '%s\n' CHANGELOG.md LICENSE README.md THIRD-PARTY-NOTICES.txt fonts/OFL-JetBrainsMono.txt \
    fonts/OFL-PlusJakartaSans.txt talvora.exe) <(echo "$listing") &&
    cmp <(python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("talvora.exe"))' "${zip[0]}") \
      "$win/apps/talvora/talvora.exe" &&
    cmp <(python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("THIRD-PARTY-NOTICES.txt"))' "${zip[0]}") \
      "$win/THIRD-PARTY-NOTICES.txt"
}
# Two builds of one commit in different folders give the same talvora.exe
# and the same MCP bundle, and zips with the same files.
windows_reproducible() {
  cmake -S . -B "$win-again" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$win-again" -j "$jobs" --target talvora talvora_mcpb >/dev/null &&
    cmp "$win/apps/talvora/talvora.exe" "$win-again/apps/talvora/talvora.exe" &&
    cmp "$win"/talvora-*-win64.mcpb "$win-again"/talvora-*-win64.mcpb &&
    (cd "$win-again" && cpack -G ZIP >/dev/null) &&
    same_zip_members "$win"/talvora-*-win64.zip "$win-again"/talvora-*-win64.zip
}
# Whether two zips hold the same files with the same bytes (the container
# itself records when each file was staged).
same_zip_members() {
  python3 -c '
import sys, zipfile
def members(path):
    z = zipfile.ZipFile(path)
    return {i.filename: z.read(i) for i in z.infolist()}
sys.exit(members(sys.argv[1]) != members(sys.argv[2]))
' "$1" "$2"
}

# The server, and the services that Wine starts with its first program, get
# no pipe of this script: a service that held one would keep a test runner
# (or CI) waiting for its end long after the test. The build runs
# talvora.exe too (for the MCP bundle's tool list).
# A server is made persistent only for a prefix that exists: the first
# program creates it, under a server of its own that is stopped for the
# persistent one.
start_wine() {
  mkdir -p "$win"
  if [[ ! -d $WINEPREFIX ]]; then
    wine cmd /c exit </dev/null >/dev/null 2>&1
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
  fi
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
  return 0
}

echo "=== Windows build under Wine ($win) ==="
phase "windows: wine start" start_wine
if ! phase "windows: build" windows_build; then
  echo "=== Windows: the build failed; counted as 1 failed, its tests not run ==="
  failed=$((failed + 1))
  summaries+=("Windows build: the build failed")
else
  write_wine_launcher
  rm -f "$win/test-results.xml" "$win/e2e-results.xml"
  phase "windows: unit tests" run_ctest "$win" "$PWD/$win/test-results.xml" "$win/test-output.log"
  count_report "Windows unit tests" "$win/test-results.xml" "$win/test-output.log" $?
  phase "windows: process suites" windows_suites
  count_report "Windows process suites" "$win/e2e-results.xml" "$win/e2e-output.log" $?
  count_check "windows: zip" "Windows: the zip is not as released" windows_zip
  count_check "windows: same bytes twice" \
    "Windows: two builds differ (talvora.exe, the bundle or the zip)" windows_reproducible
fi
wineserver -k </dev/null >/dev/null 2>&1

# The Linux arm64 build under qemu-user, which binfmt_misc starts for every
# arm64 program (scripts/setup.sh --arm64): its unit programs and its own
# update suite through CTest, the fuzz targets' corpora replayed on arm64,
# then the normal build's console, HUD and MCP suites against its executable.
arm=build/arm64
arm64_build() {
  configure_and_build "$arm" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=Release -DTALVORA_WERROR=ON \
    -DTALVORA_FUZZ_REPLAY=ON
}
# What does not apply to the arm64 build's own tests: the process suites that
# take another program run from the normal build below (the same tests, with
# the test program itself not emulated); strace sees qemu's own system calls
# and threads, not the program's, so the checks built on it (threads and
# libraries at start, the update's fault sweep) cannot hold; qemu-user keeps
# a thread's processor affinity to itself, so the HUD's steering of
# connections to processors never starts; the browser and SDK runs and the
# npm and configure checks do not depend on the processor. qemu-user runs
# posix_spawn's vfork as a fork, so a failed exec in the child (a file still
# open for writing, a file that is no program) is not reported to the parent:
# the child just ends with status 127, and the two tests of those errors
# cannot see them.
arm64_skipped='Process\..*|HudProcess\..*|McpProcess\..*|hud_browser|mcp_sdk_client|node_engines'
arm64_skipped+='|RunBuildOnce\.AFileBrieflyOpenForWritingStillStarts|RunBuildOnce\.AFileThatIsNoProgramIsNotStarted'
arm64_skipped+='|configure_without_tests|console_threads|console_libraries|FaultSweep\..*'
arm64_skipped+='|SteeringProgram\..*|ConnectionSteering\..*'
arm64_tests() {
  ctest --test-dir "$arm" --output-on-failure -j "$jobs" -LE long -E "^($arm64_skipped)$" \
    --no-tests=error --output-junit "$PWD/$arm/test-results.xml" 2>&1 | tee "$arm/test-output.log"
  return "${PIPESTATUS[0]}"
}
# A process's peak memory under qemu includes qemu's own.
arm64_suites_skipped='McpProcess\.LongLineTakesTheLineItsReplyAndAFixedMargin'
arm64_suites() {
  TALVORA_TEST_EXE=$PWD/$arm/apps/talvora/talvora \
    ctest --test-dir build/ci --output-on-failure -j "$jobs" \
    -R '^(Process\.|HudProcess\.|McpProcess\.)' -E "^($arm64_suites_skipped)$" \
    --no-tests=error --output-junit "$PWD/$arm/e2e-results.xml" 2>&1 | tee "$arm/e2e-output.log"
  return "${PIPESTATUS[0]}"
}
# The Debian package as released: for arm64, and lintian accepts it.
arm64_package() {
  rm -f "$arm"/talvora_*.deb
  (cd "$arm" && cpack -G DEB >/dev/null) || return
  local deb=("$arm"/talvora_*_arm64.deb)
  [[ -f ${deb[0]} ]] || { echo "no talvora_*_arm64.deb in $arm"; return 1; }
  lintian --fail-on error,warning --display-info "${deb[0]}" 2> >(grep -v 'root privileges' >&2)
}
# A second build of the executable in another folder gives the same bytes.
arm64_reproducible() {
  cmake -S . -B "$arm-again" -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DBUILD_TESTING=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build "$arm-again" -j "$jobs" --target talvora >/dev/null &&
    cmp "$arm/apps/talvora/talvora" "$arm-again/apps/talvora/talvora"
}

echo "=== Linux arm64 build under qemu-user ($arm) ==="
if ! phase "arm64: build" arm64_build; then
  echo "=== arm64: the build failed; counted as 1 failed, its tests not run ==="
  failed=$((failed + 1))
  summaries+=("arm64 build: the build failed")
else
  rm -f "$arm/test-results.xml" "$arm/e2e-results.xml"
  phase "arm64: unit tests" arm64_tests
  count_report "arm64 unit tests and fuzz corpora" "$arm/test-results.xml" "$arm/test-output.log" $?
  phase "arm64: process suites" arm64_suites
  count_report "arm64 process suites" "$arm/e2e-results.xml" "$arm/e2e-output.log" $?
  count_check "arm64: package" "arm64: the Debian package is not as released" arm64_package
  count_check "arm64: same bytes twice" "arm64: two builds of talvora differ" arm64_reproducible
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
