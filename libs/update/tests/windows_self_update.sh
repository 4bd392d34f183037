#!/usr/bin/env bash
# A whole self-update of talvora.exe under Wine: the test-signed build updates
# itself from a loopback server, from a folder with a non-ASCII name. The
# executable is swapped, the previous one stays as talvora.exe.old, nothing
# else is left beside them, and the new build runs.
#
#   windows_self_update.sh TALVORA_TEST_SIGNED_EXE SIGNING_KEY SIGN_UPDATE
set -euo pipefail

program=$1 key=$2 sign_update=$3
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

folder="$work/Zoë/bin"
mkdir -p "$folder" "$work/site"
cp "$program" "$folder/talvora.exe"
previous=$(sha256sum <"$folder/talvora.exe")

# A later build: the same program with its version markers naming 2.0.0.
python3 - "$program" "$work/site/talvora.exe" <<'PY'
import sys
build = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(
    build.replace(b"talvora-build-version:1.0.0\0", b"talvora-build-version:2.0.0\0"))
PY
next=$(sha256sum <"$work/site/talvora.exe")
[[ $next != "$previous" ]] || fail "the later build carries no version marker to change"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$port" >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
  sleep 0.1
done

url="http://127.0.0.1:$port/talvora.exe"
"$sign_update" --unreleased "$key" "$work/site/talvora.exe" 2.0.0 "$url" >"$folder/announcement.json"

size=$(stat -c %s "$work/site/talvora.exe")
windows_exe=$(winepath -w "$folder/talvora.exe")
expected="[OTA UPDATER] Securely downloading update binary v2.0.0 from $url
[OTA UPDATER] SHA-256 integrity verified successfully for v2.0.0 ($size bytes)
[OTA UPDATER] Atomic binary swap successful. Updated binary in place: $windows_exe"

cd "$folder"
status=0
out=$(wine talvora.exe update announcement.json 2>"$work/err") || status=$?
[[ $status -eq 0 ]] || fail "update ended with $status: $(cat "$work/err")"
[[ $out == "$expected" ]] || fail "update printed:
$out
expected:
$expected"
[[ ! -s $work/err ]] || fail "update wrote on standard error: $(cat "$work/err")"
[[ $(sha256sum <talvora.exe) == "$next" ]] || fail "talvora.exe is not the new build"
[[ $(sha256sum <talvora.exe.old) == "$previous" ]] || fail "talvora.exe.old is not the previous build"
leftovers=$(ls -A | grep -v -x -e talvora.exe -e talvora.exe.old -e announcement.json || true)
[[ -z $leftovers ]] || fail "left behind: $leftovers"

# The new build runs.
wine talvora.exe pods >"$work/pods" || fail "the new build does not run"
grep -q 'payment-webhook' "$work/pods" || fail "the new build printed no pods"

echo "windows self-update: ok"
