#!/usr/bin/env bash
# Peak memory and time of the MCP server for one long line, by shape and size:
# the bulk in what no reply echoes (a long string, "{}," or "[[1]]," repeated
# inside params, white space between members) and in what a reply echoes (an
# id, a pod name quoted in an error, a string quoted in a parse error), against
# the goal: the line, its reply and 16 MiB. One process per line, measured with GNU
# time (wall clock and the server's CPU time, which a busy machine disturbs
# less); the line is fed from a file.
#   SIZES (default "1 20 200") line sizes in MiB; RUNS (default 3) runs per
#   line below 200 MiB, the median reported; BEFORE=<talvora> also measures
#   another build, for lines up to BEFORE_MAX_MIB (default 20) MiB; ONLY=<regex>
#   keeps the shapes whose names match.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ -x /usr/bin/time ]] || bash scripts/setup.sh --bench > /dev/null
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" --target talvora > /dev/null
bin=build/release/apps/talvora/talvora
sizes=${SIZES:-1 20 200}
runs=${RUNS:-3}
before=${BEFORE:-}
before_max=${BEFORE_MAX_MIB:-20}
only=${ONLY:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shape name and the line around the filler (@ marks where it goes; the
# filler repeats its unit to fill the size).
shapes=(
  'string|a|{"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"cursor":"@"}}'
  'objects|{},|{"jsonrpc":"2.0","id":1,"method":"ping","params":[@{}]}'
  'nested|[[1]],|{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"list_pods","arguments":{"x":[@[[1]]],"namespace":"all"}}}'
  'white space| |{"jsonrpc":"2.0",@"id":1,"method":"initialize"}'
  'id string|a|{"jsonrpc":"2.0","id":"@","method":"ping"}'
  'id objects|{},|{"jsonrpc":"2.0","id":[@{}],"method":"ping"}'
  'pod name|a|{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_pod_logs","arguments":{"pod_name":"@"}}}'
  # A parse error quoting a string of DEL or of C1 controls: each becomes
  # \u{7f} in the description, its backslash escaped again in the reply.
  $'DEL string|\x7f|"@"'
  $'C1 string|\xc2\x80|"@"'
  # An id echoed longer than its text: each 1e9 as 1000000000.0.
  'id numbers|1e9,|{"jsonrpc":"2.0","id":[@0],"method":"ping"}'
  'id out of order|{"b":0,"a":0},|{"jsonrpc":"2.0","id":[@{}],"method":"ping"}'
  # One id object of a million members or more, in reverse order (the filler
  # counts down: "k00000003":0,"k00000002":0,...).
  'id members reversed|<reversed members>|{"jsonrpc":"2.0","id":{@"k00000000":0},"method":"ping"}'
  # Out-of-order objects inside out-of-order objects, with escaped names.
  'id nested|{"b\u00e9":{"d\n":[{"y":0,"x":"\u0007"}],"c":0},"a\"":0},|{"jsonrpc":"2.0","id":[@{}],"method":"ping"}'
  # One id object repeating one name, or two names in turn: a few members
  # kept of millions.
  'id names repeated|"":0,|{"jsonrpc":"2.0","id":{@"":1},"method":"ping"}'
  'id names alternating|"b":0,"a":0,|{"jsonrpc":"2.0","id":{@"c":1},"method":"ping"}'
  # A long value replaced by a later member of the same name.
  'id value replaced|1e9,|{"jsonrpc":"2.0","id":{"a":[@0],"a":0},"method":"ping"}'
  # A hundred objects out of order, each inside the one before, around one
  # long array: {"b":{"b":...[1e9,...]...,"a":0},"a":0}.
  'id nested deep|<nested deep>|{"jsonrpc":"2.0","id":@,"method":"ping"}'
)

# One line of `mib` MiB (the line feed included).
make_line() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import os, sys
# Bytes throughout: a unit such as C1's \xc2\x80 is two bytes, one character.
mib, unit, template, path = int(sys.argv[1]), os.fsencode(sys.argv[2]), os.fsencode(sys.argv[3]), sys.argv[4]
head, tail = template.split(b"@")
room = mib * 1024 * 1024 - len(head) - len(tail) - 1
if unit == b"<reversed members>":
    count = room // 14
    filler = b"".join(b'"k%08d":0,' % i for i in range(count, 0, -1))
elif unit == b"<nested deep>":
    depth = 100
    count = (room - depth * 12 - 3) // 4
    filler = b'{"b":' * depth + b"[" + b"1e9," * count + b"0]" + b',"a":0}' * depth
else:
    filler = unit * (room // len(unit))
filler += b" " * (room - len(filler))  # white space may end any value here
with open(path, "wb") as f:
    f.write(head + filler + tail + b"\n")
PY
}

# "seconds peak_kb user system reply_bytes" of one run.
measure() {
  /usr/bin/time -f "%e %M %U %S" -o "$work/time.txt" "$1" mcp < "$2" > "$work/reply.txt"
  echo "$(cat "$work/time.txt") $(wc -c < "$work/reply.txt")"
}

echo "date: $(date -u)"
echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name: *//p'), $(free -g | awk '/^Mem:/ {print $2}') GiB"
echo
echo "| build | shape | line MiB | seconds | CPU s | peak RSS MiB | peak / line | goal MiB | met | reply bytes |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---|---:|"
for mib in $sizes; do
  for shape in "${shapes[@]}"; do
    IFS='|' read -r name unit template <<< "$shape"
    [[ -n "$only" && ! "$name" =~ $only ]] && continue
    make_line "$mib" "$unit" "$template" "$work/line.txt"
    builds=("talvora=$bin")
    [[ -n "$before" && "$mib" -le "$before_max" ]] && builds+=("before=$before")
    for build in "${builds[@]}"; do
      label=${build%%=*}
      exe=${build#*=}
      count=$runs
      [[ "$mib" -ge 200 ]] && count=1
      for _ in $(seq "$count"); do measure "$exe" "$work/line.txt"; done > "$work/runs.txt"
      python3 - "$work/runs.txt" "$label" "$name" "$mib" <<'PY'
import statistics, sys
path, label, name, mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
rows = [line.split() for line in open(path)]
seconds = statistics.median(float(r[0]) for r in rows)
cpu = statistics.median(float(r[2]) + float(r[3]) for r in rows)
peak = statistics.median(int(r[1]) for r in rows) / 1024  # MiB
reply = rows[0][4]
goal = mib + int(reply) / 1048576 + 16  # the line, its reply and 16 MiB
print("| %s | %s | %d | %.2f | %.2f | %.1f | %.2f | %.0f | %s | %s |" % (
    label, name, mib, seconds, cpu, peak, peak / mib, goal,
    "yes" if peak <= goal else "no", reply))
PY
    done
  done
done
rm -f "$work/line.txt"
