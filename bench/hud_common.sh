# Helpers shared by bench/hud.sh and bench/hud_builds.sh; sourced, not run.
# The caller sets `work` (a scratch folder holding the built hud_load),
# `seconds` and `results`.

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
wait_for_port() {
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$1/api/status" && return 0
    sleep 0.05
  done
  echo "nothing answers on port $1" >&2
  return 1
}
# utime + stime of the given processes, in clock ticks.
cpu_ticks() {
  local sum=0
  for pid in "$@"; do sum=$((sum + $(awk '{print $14 + $15}' "/proc/$pid/stat"))); done
  echo "$sum"
}
# One measurement appended to $results: run_load LABEL PORT PATH CONCURRENCY PIDS...
run_load() {
  local label=$1 port=$2 path=$3 conc=$4
  shift 4
  local before after line
  before=$(cpu_ticks "$@")
  line=$("$work/hud_load" "$port" "$path" "$conc" "$seconds")
  after=$(cpu_ticks "$@")
  echo "$label $path $conc $line cpu_ticks=$((after - before))" >>"$results"
}
# Medians of $results as a table, FIRST against SECOND:
# report_table FIRST SECOND ROUTES CONCURRENCIES
report_table() {
  python3 - "$results" "$(getconf CLK_TCK)" "$@" <<'PY'
import collections, statistics, sys
results, ticks, first, second = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
routes = sys.argv[5].split()
concurrencies = [int(c) for c in sys.argv[6].split()]
runs = collections.defaultdict(list)
for line in open(results):
    label, path, conc, *fields = line.split()
    f = dict(x.split("=") for x in fields)
    n = int(f["requests"])
    runs[(path, int(conc), label)].append({
        "rps": float(f["rps"]), "p50": int(f["p50_us"]), "p99": int(f["p99_us"]),
        "errors": int(f["errors"]),
        "cpu": int(f["cpu_ticks"]) * 1e6 / ticks / n if n else float("nan")})
def med(path, conc, label, key):
    return statistics.median(r[key] for r in runs[(path, conc, label)])
a, b = first[0], second[0]
print()
print(f"| route | conc | req/s {first} | req/s {second} | ratio | p50 µs {a} / {b} "
      f"| p99 µs {a} / {b} | CPU µs/req {a} / {b} | ratio | errors {a} / {b} |")
print("|---|---|---|---|---|---|---|---|---|---|")
for path in routes:
    for conc in concurrencies:
        x = lambda k: med(path, conc, first, k)
        y = lambda k: med(path, conc, second, k)
        errs = lambda s: sum(r["errors"] for r in runs[(path, conc, s)])
        print(f"| {path} | {conc} | {x('rps'):.0f} | {y('rps'):.0f} | {x('rps') / y('rps'):.3f} "
              f"| {x('p50'):.0f} / {y('p50'):.0f} | {x('p99'):.0f} / {y('p99'):.0f} "
              f"| {x('cpu'):.1f} / {y('cpu'):.1f} | {x('cpu') / y('cpu'):.3f} "
              f"| {errs(first)} / {errs(second)} |")
PY
}
