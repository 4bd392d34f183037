#!/usr/bin/env bash
# Console start-up of the Windows build under Wine, side by side in one run
# (hyperfine, one persistent wineserver, no display):
#   1. `talvora.exe pods` against a trivial C++ program built with the same
#      toolchain and flags as talvora.exe (cmake/windows.cmake: posix
#      threads, -static, no time stamp, stripped), the same program writing
#      one line with std::cout, and earlier builds of talvora.exe given in
#      BEFORE;
#   2. what loading each system DLL costs: a C program that imports only
#      that DLL (the DLLs talvora.exe imported before they were
#      delay-loaded), and one that imports all of them;
#   3. `talvora pods` on Linux against /bin/true and earlier Linux builds
#      given in LINUX_BEFORE.
#   WIN (default build/win64), LINUX (default build/ci): build folders;
#   RUNS (default 100) runs of each command under Wine, LINUX_RUNS (default
#   1000) on Linux, in ROUNDS (default 5) rounds; BEFORE, LINUX_BEFORE:
#   earlier executables, separated by spaces (optional).
set -euo pipefail
cd "$(dirname "$0")/.."
win=${WIN:-build/win64}
linux=${LINUX:-build/ci}
runs=${RUNS:-100}
linux_runs=${LINUX_RUNS:-1000}
exe=$PWD/$win/apps/talvora/talvora.exe
bin=$PWD/$linux/apps/talvora/talvora
read -r -a before <<<"${BEFORE:-}"
read -r -a linux_before <<<"${LINUX_BEFORE:-}"
export WINEPREFIX=$PWD/$win/wine-prefix WINEDEBUG=-all NO_COLOR=1
unset DISPLAY
work=$(mktemp -d)
wineserver -p </dev/null >/dev/null 2>&1 || true # one may run already
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

flags=(-O2 -DNDEBUG -static -s "-Wl,--no-insert-timestamp")
printf 'int main() { return 0; }\n' >"$work/trivial.cc"
x86_64-w64-mingw32-g++-posix "${flags[@]}" -o "$work/trivial.exe" "$work/trivial.cc"
# The same with libstdc++'s streams, which talvora.exe writes its views with.
printf '#include <iostream>\nint main() { std::cout << "pods\\n"; }\n' >"$work/iostream.cc"
x86_64-w64-mingw32-g++-posix "${flags[@]}" -o "$work/iostream.exe" "$work/iostream.cc"

# One function of each DLL, called on a path never taken: the DLL is in the
# import table and loaded at start, and nothing else differs.
cat >"$work/imports.c" <<'C'
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <mswsock.h>
#include <shellapi.h>
#include <winhttp.h>
int main(int argc, char** argv) {
  (void)argv;
  if (argc > 1000) {
#ifdef USE_ws2_32
    WSAStartup(0, 0);
#endif
#ifdef USE_mswsock
    AcceptEx(0, 0, 0, 0, 0, 0, 0, 0);
#endif
#ifdef USE_bcrypt
    BCryptCloseAlgorithmProvider(0, 0);
#endif
#ifdef USE_winhttp
    WinHttpCloseHandle(0);
#endif
#ifdef USE_shell32
    CommandLineToArgvW(0, 0);
#endif
#ifdef USE_advapi32
    RegCloseKey(0);
#endif
#ifdef USE_user32
    GetActiveWindow();
#endif
  }
  return 0;
}
C
dlls=(shell32 user32 advapi32 bcrypt winhttp ws2_32 mswsock)
cc=(x86_64-w64-mingw32-gcc-posix "${flags[@]}")
"${cc[@]}" -o "$work/imports-none.exe" "$work/imports.c"
all=()
for dll in "${dlls[@]}"; do
  "${cc[@]}" -DUSE_"$dll" -o "$work/imports-$dll.exe" "$work/imports.c" -l"$dll"
  all+=(-DUSE_"$dll" -l"$dll")
done
"${cc[@]}" -o "$work/imports-all.exe" "$work/imports.c" "${all[@]}"

wine "$work/trivial.exe" # the prefix is made on first use

echo "date: $(date -u)"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), $(wine --version), load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs the commands with hyperfine in ROUNDS rounds (default 5), each
# command RUNS/ROUNDS times a round, the order reversed every other round,
# and prints one table row per command over all its runs, with its ratio to
# the first command: a burst of load on the shared machine then falls on
# every command alike rather than on whichever ran during it.
#   measure NAME RUNS_IN_ALL WARMUP COMMAND...
measure() {
  local name=$1 total=$2 warmup=$3 round order
  shift 3
  local rounds=${ROUNDS:-5}
  for ((round = 0; round < rounds; round++)); do
    order=("$@")
    if ((round % 2)); then
      mapfile -t order < <(printf '%s\n' "$@" | tac)
    fi
    hyperfine -N --warmup "$warmup" --runs $((total / rounds)) --output=null \
      --export-json "$work/$name-$round.json" "${order[@]}" >/dev/null 2>&1
  done
  python3 - "$work/$name" "$rounds" "$@" <<'PY'
import json, statistics, sys
prefix, rounds, commands = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {c: [] for c in commands}
for r in range(rounds):
    for result in json.load(open(f"{prefix}-{r}.json"))["results"]:
        times[result["command"]] += result["times"]
base = statistics.median(times[commands[0]])
print("| command | median [ms] | mean ± σ [ms] | median / first |")
print("|---|---:|---:|---:|")
for c in commands:
    t = times[c]
    median, mean, sd = statistics.median(t), statistics.mean(t), statistics.stdev(t)
    shown = " ".join(w.rsplit("/", 1)[-1] for w in c.split())
    print(f"| `{shown}` | {median * 1000:.1f} | {mean * 1000:.1f} ± {sd * 1000:.1f} | {median / base:.2f} |")
PY
}

echo "== 1. start-up under Wine, $runs runs each =="
commands=("wine $work/trivial.exe" "wine $work/iostream.exe" "wine $exe pods")
for earlier in "${before[@]}"; do commands+=("wine $earlier pods"); done
measure start "$runs" 5 "${commands[@]}"

echo "== 2. a C program importing one system DLL, under Wine, $runs runs each =="
commands=("wine $work/imports-none.exe")
for dll in "${dlls[@]}" all; do commands+=("wine $work/imports-$dll.exe"); done
measure imports "$runs" 5 "${commands[@]}"

if [[ -x $bin ]]; then
  echo "== 3. start-up on Linux, $linux_runs runs each =="
  commands=(/bin/true "$bin pods")
  for earlier in "${linux_before[@]}"; do commands+=("$earlier pods"); done
  measure linux "$linux_runs" 20 "${commands[@]}"
fi
