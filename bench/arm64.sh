#!/usr/bin/env bash
# The arm64 build under qemu-user beside the x86-64 build: median wall time of
# a few console commands and of one MCP exchange, and the same for a trivial
# arm64 program under qemu, whose start is qemu's own cost. Only a check that
# nothing is pathologically slow under emulation: the figures say nothing
# about an arm64 machine.
#   ARM64 (default build/arm64) and LINUX (default build/ci) build folders;
#   RUNS (default 50) runs of each command.
set -euo pipefail
cd "$(dirname "$0")/.."
arm=${ARM64:-build/arm64}/apps/talvora/talvora
x86=${LINUX:-build/ci}/apps/talvora/talvora
runs=${RUNS:-50}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main() { return 0; }\n' >"$work/trivial.cc"
aarch64-linux-gnu-g++ -O2 -o "$work/trivial" "$work/trivial.cc"

echo "date: $(date -u)"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "qemu: $(qemu-aarch64-static --version | head -n 1)"
python3 - "$runs" "$work/trivial" "$x86" "$arm" <<'PY'
import statistics, subprocess, sys, time
runs, trivial, x86, arm = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
mcp = ('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",'
       '"capabilities":{},"clientInfo":{"name":"bench","version":"1"}}}\n'
       '{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_pods","arguments":{}}}\n')
def median_ms(args, stdin=b""):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, input=stdin, stdout=subprocess.DEVNULL, check=True,
                       env={"NO_COLOR": "1", "PATH": "/usr/bin:/bin"})
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3
print("| command | x86-64 [ms] | arm64 under qemu [ms] |")
print("|---|---:|---:|")
print(f"| trivial arm64 program | | {median_ms([trivial]):.1f} |")
for command in (["--version"], ["status"], ["pods"], ["diagnose", "payment-webhook-66f8db7b7-j9k21"]):
    print(f"| {' '.join(command)} | {median_ms([x86] + command):.1f} | {median_ms([arm] + command):.1f} |")
line = mcp.encode()
print(f"| mcp: initialize, list_pods | {median_ms([x86, 'mcp'], line):.1f} "
      f"| {median_ms([arm, 'mcp'], line):.1f} |")
PY
