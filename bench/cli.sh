#!/usr/bin/env bash
# Console subcommands against /bin/true in one hyperfine run (wall time), and
# the peak resident memory of each from /usr/bin/time -v.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --bench > /dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" --target talvora > /dev/null
bin=build/release/apps/talvora/talvora
export NO_COLOR=1

hyperfine -N --warmup 20 --runs "${RUNS:-300}" --export-json /tmp/talvora-cli-bench.json \
  -n true "/bin/true" \
  -n status "$bin status" \
  -n pods "$bin pods" \
  -n deployments "$bin deployments" \
  -n logs "$bin logs payment-webhook-66f8db7b7-j9k21" \
  -n diagnose "$bin diagnose payment-webhook-66f8db7b7-j9k21"
# Medians, and each command's median against /bin/true's from the same run.
python3 - <<'PY'
import json
results = json.load(open("/tmp/talvora-cli-bench.json"))["results"]
base = results[0]["median"]
print("| command | median [ms] | mean ± σ [ms] | median / true |")
print("|---|---:|---:|---:|")
for r in results:
    print(f"| {r['command']} | {r['median']*1e3:.2f} | {r['mean']*1e3:.2f} ± {r['stddev']*1e3:.2f} "
          f"| {r['median']/base:.2f} |")
PY

echo
echo "| command | peak RSS (KB) |"
echo "|---|---|"
for cmd in "/bin/true" "$bin status" "$bin pods" "$bin deployments" \
  "$bin logs payment-webhook-66f8db7b7-j9k21" "$bin diagnose payment-webhook-66f8db7b7-j9k21"; do
  rss=$(/usr/bin/time -v $cmd 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2}')
  echo "| ${cmd#build/release/apps/talvora/} | $rss |"
done
