#!/usr/bin/env bash
# A console command loads neither libcurl nor libcrypto, and the executable
# carries none of OpenSSL's EVP machinery: its tables would be relocated on
# every run. The update loads both when it runs. Where the C++ runtime is
# linked statically, libc is the only shared library left.
set -uo pipefail
exe=$1
for tool in strace nm readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed" >&2
    exit 1
  fi
done
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
failed=0
for args in "status" "pods" "mcp"; do
  # shellcheck disable=SC2086
  if ! strace -f -qq -e trace=openat -o "$trace" "$exe" $args </dev/null >/dev/null; then
    echo "FAIL: talvora $args did not run under strace" >&2
    failed=1
  elif grep -E 'libcurl|libcrypto|libssl' "$trace" >&2; then
    echo "FAIL: talvora $args opened the libraries above" >&2
    failed=1
  else
    echo "ok: talvora $args opened neither libcurl nor libcrypto"
  fi
done
linked=$(nm --defined-only "$exe" | grep -E ' (EVP_DigestInit_ex|EVP_PKEY_new_raw_public_key|OSSL_PROVIDER_load)$')
if [[ -n $linked ]]; then
  echo "FAIL: the executable carries OpenSSL's EVP code:" >&2
  echo "$linked" >&2
  failed=1
else
  echo "ok: no EVP code in the executable"
fi
needed=$(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
if [[ $needed == *libstdc++* ]]; then
  echo "ok: the C++ runtime is a shared library here (needs: $needed)"
elif [[ -n $(tr ' ' '\n' <<<"$needed" | grep -vE '^(ld-linux.*|libc\.so\.6|)$') ]]; then
  echo "FAIL: the executable needs more than libc: $needed" >&2
  failed=1
else
  echo "ok: the executable needs only $needed"
fi
exit "$failed"
