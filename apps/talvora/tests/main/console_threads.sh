#!/usr/bin/env bash
# A console command may start one runtime worker per processor and no other
# thread: the view itself runs on the main thread.
set -uo pipefail
exe=$1
if ! command -v strace >/dev/null; then
  echo "strace is not installed" >&2
  exit 1
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
limit=$(nproc)
# LeakSanitizer cannot run under ptrace; the leak check is other tests' job.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
pod=payment-webhook-66f8db7b7-j9k21
failed=0
for args in "" "status" "pods" "deployments" "logs $pod" "diagnose $pod"; do
  # shellcheck disable=SC2086
  if ! strace -f -qq -e trace=clone,clone3 -o "$trace" "$exe" $args >/dev/null; then
    echo "FAIL: talvora $args did not run under strace" >&2
    failed=1
    continue
  fi
  threads=$(grep -c CLONE_THREAD "$trace")
  if ((threads > limit)); then
    echo "FAIL: talvora $args started $threads threads (at most $limit)" >&2
    failed=1
  else
    echo "ok: talvora $args started $threads threads (at most $limit)"
  fi
done
exit "$failed"
