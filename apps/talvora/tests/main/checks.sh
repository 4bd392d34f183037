# Shared by the shell tests: a scratch folder removed on exit, and checks that
# count their failures instead of stopping at the first.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Ends the test, with status 1 if any check failed.
finish() {
  if ((failures > 0)); then
    echo "$failures $1 check(s) failed"
    exit 1
  fi
  echo "$1 checks passed"
  exit 0
}
