#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, then runs each of them: first over
# its committed corpus once (the regression cases), then for SECONDS over a
# scratch copy of that corpus with its dictionary and its options. A finding fails the script;
# its input is copied into the target's corpus as a regression case (commit it
# with the fix) and printed in base64, so that a finding in CI can be rebuilt
# from the log.
#
#   scripts/fuzz.sh [--build-only | --run-only] [SECONDS] [TARGET...]
#
# SECONDS defaults to 30; TARGET names folders of fuzz/ (default: all of them).
# FUZZ_CXX picks the compiler (clang++-14), FUZZ_JOBS how many targets run at
# once (one per processor).
set -uo pipefail
cd "$(dirname "$0")/.." || exit

build=build/fuzz
mode=all
case "${1:-}" in
  --build-only) mode=build; shift ;;
  --run-only) mode=run; shift ;;
esac
seconds=30
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if ((${#targets[@]} == 0)); then
  for list in fuzz/*/CMakeLists.txt; do
    [[ -e "$list" ]] && targets+=("$(basename "$(dirname "$list")")")
  done
fi
jobs=${FUZZ_JOBS:-$(nproc)}
# Leaks are findings too; every sanitizer report ends the run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [[ $mode != run ]]; then
  # -O1 with line tables: quick to build, fast enough to run, and readable
  # stacks; assertions stay on.
  cmake -S . -B "$build" -DTALVORA_FUZZ=ON -DBUILD_TESTING=OFF \
    -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" >/dev/null &&
    cmake --build "$build" -j "$(nproc)" --target fuzzers || exit
fi
[[ $mode == build ]] && exit 0

# Runs one target; its report goes to standard output in one piece, its whole
# libFuzzer output to <build>/logs/<name>.log.
run_target() {
  local name=$1
  local exe=$build/fuzzers/fuzz_$name corpus=fuzz/$name/corpus dict=fuzz/$name/$name.dict
  local log=$build/logs/$name.log scratch=$build/corpus/$name findings=$build/findings/$name
  local report rc=0
  rm -rf "$scratch" "$findings"
  mkdir -p "$scratch" "$findings"
  : >"$log"
  if [[ ! -x $exe ]]; then
    echo "fuzz_$name: FAILED, not built ($exe)"
    return 1
  fi

  local seeds=()
  [[ -d $corpus ]] && mapfile -t seeds < <(find "$corpus" -type f | sort)
  if ((${#seeds[@]})); then
    cp "${seeds[@]}" "$scratch/"
    # Given files, libFuzzer runs each of them once and stops.
    if ! "$exe" -artifact_prefix="$findings/" "${seeds[@]}" >>"$log" 2>&1; then
      report="fuzz_$name: FAILED on its committed corpus (regression cases)"$'\n'
      report+="$(grep -E '^(Running: |property broken|==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | tail -n 8)"
      echo "$report"
      return 1
    fi
  fi

  local options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1
    -artifact_prefix="$findings/")
  [[ -f $dict ]] && options+=(-dict="$dict")
  # <name>.options: further libFuzzer flags of the target, one a line.
  [[ -f fuzz/$name/$name.options ]] && mapfile -t -O "${#options[@]}" options < <(grep -v -e '^#' -e '^$' "fuzz/$name/$name.options")
  "$exe" "${options[@]}" "$scratch" >>"$log" 2>&1 || rc=$?

  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  if ((rc == 0)); then
    report="fuzz_$name: ${runs:-?} inputs in $seconds s, no finding"
    if [[ -n $runs ]] && ((runs < 100000)); then
      report+=" (fewer than 100000 inputs: a loaded machine, or a slow target)"
    fi
    echo "$report"
    return 0
  fi

  report="fuzz_$name: FAILED after ${runs:-?} inputs (status $rc); log: $log"$'\n'
  report+="$(grep -E -A 12 '^property broken|^==[0-9]+==ERROR|runtime error|^SUMMARY' "$log" | head -n 40)"$'\n'
  local finding kept
  for finding in "$findings"/*; do
    [[ -f $finding ]] || continue
    kept=$corpus/regression-$(sha1sum "$finding" | cut -c 1-16)
    mkdir -p "$corpus"
    cp "$finding" "$kept"
    report+="the input, kept as $kept (base64 below; rebuild it with base64 -d):"$'\n'
    report+="$(head -c 65536 "$finding" | base64)"$'\n'
  done
  echo "$report"
  return 1
}

mkdir -p "$build/logs" "$build/status"
echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n; done
  (
    run_target "$name"
    echo $? >"$build/status/$name"
  ) &
done
wait

failed=0
for name in "${targets[@]}"; do
  [[ "$(cat "$build/status/$name" 2>/dev/null)" == 0 ]] || failed=$((failed + 1))
done
echo "fuzzing: ${#targets[@]} targets, $failed failed"
((failed == 0))
