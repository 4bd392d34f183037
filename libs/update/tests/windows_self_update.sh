#!/usr/bin/env bash
# Whole self-updates of talvora.exe under Wine: the test-signed build updates
# itself from a loopback server, from a folder with a non-ASCII name.
#
#   windows_self_update.sh PHASE TALVORA_TEST_SIGNED_EXE SIGNING_KEY SIGN_UPDATE [HOLD_NEW_FILE_EXE [BUILD_FIXTURE_EXE]]
#
# Phases:
#   update     the executable is swapped, the previous one stays as
#              talvora.exe.old, nothing else is left beside them, and the new
#              build runs.
#   links      Unix links planted under the updater's names (which Wine
#              follows where Windows would not) cost no file outside the folder.
#   held       a program that holds the staging file for 300 ms as soon as
#              the update closes it (as a virus scanner does) only delays the swap.
#   interrupt  Ctrl+C (SIGINT, which Wine turns into a Ctrl+C event) at random
#              moments before the swap leaves the executable and its backup
#              alone, and nothing else, with one line; Ctrl+C during the swap
#              (held open by HOLD_NEW_FILE_EXE) waits for it and is reported,
#              every time.
#   refusals   where this may mount a file system (root): a folder that takes
#              no new file, and one without room for the build, are refused
#              before the download; a lock name that is a hard link of the
#              executable is refused for what it is.
#   refuse     a Linux build and a Windows program that exits 1 (both signed,
#              with the right marker) are refused with one line, status 1,
#              and the executable and the folder as they were.
set -euo pipefail

phase=$1 program=$2 key=$3 sign_update=$4 holder=${5:-} fixture=${6:-}
work=$(mktemp -d)
server=
mounted=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null
  [[ -n $mounted ]] && umount -l "$mounted" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

folder="$work/Zoë/bin"
mkdir -p "$folder" "$work/site"
cp "$program" "$work/previous.exe"
previous=$(sha256sum <"$work/previous.exe")

# A later build: the same program with its version markers naming 2.0.0,
# padded (after the image, where Windows does not look) to make the download
# last a while when the server is slowed down.
python3 - "$program" "$work/site/talvora.exe" "$phase" <<'PY'
import sys
build = open(sys.argv[1], "rb").read()
build = build.replace(b"talvora-build-version:1.0.0\0", b"talvora-build-version:2.0.0\0")
if sys.argv[3] in ("interrupt", "refusals"):
    build += b"\0" * (24 * 1024 * 1024)
open(sys.argv[2], "wb").write(build)
PY
next=$(sha256sum <"$work/site/talvora.exe")
[[ $next != "$previous" ]] || fail "the later build carries no version marker to change"

# Serves the site folder; each 256 KiB of a body waits DELAY seconds.
delay=0
[[ $phase == interrupt ]] && delay=0.01
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 - "$work/site" "$port" "$delay" >/dev/null 2>&1 <<'PY' &
import http.server, sys, time
root, port, delay = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = open(root + self.path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for start in range(0, len(body), 256 * 1024):
            self.wfile.write(body[start:start + 256 * 1024])
            time.sleep(delay)
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
server=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port))" 2>/dev/null && break
  sleep 0.1
done

url="http://127.0.0.1:$port/talvora.exe"
"$sign_update" --unreleased "$key" "$work/site/talvora.exe" 2.0.0 "$url" >"$work/announcement.json"

size=$(stat -c %s "$work/site/talvora.exe")
windows_exe=$(winepath -w "$folder/talvora.exe")
expected="[OTA UPDATER] Securely downloading update binary v2.0.0 from $url
[OTA UPDATER] SHA-256 integrity verified successfully for v2.0.0 ($size bytes)
[OTA UPDATER] Atomic binary swap successful. Updated binary in place: $windows_exe"

cd "$folder"

# The folder as an update finds it: the executable and, when given, a backup.
reset() {
  find . -mindepth 1 -delete
  cp "$work/previous.exe" talvora.exe
  cp "$work/announcement.json" announcement.json
  if [[ -n ${1:-} ]]; then printf '%s' "$1" >talvora.exe.old; fi
}

# Runs one update; sets `status`, `out` and `err`.
update() {
  status=0
  out=$(wine talvora.exe update announcement.json 2>"$work/err") || status=$?
  err=$(cat "$work/err")
}

expect_swapped() {
  [[ $status -eq 0 ]] || fail "update ended with $status: $err"
  [[ $out == "$expected" ]] || fail "update printed:
$out
expected:
$expected"
  [[ -z $err ]] || fail "update wrote on standard error: $err"
  [[ $(sha256sum <talvora.exe) == "$next" ]] || fail "talvora.exe is not the new build"
  [[ $(sha256sum <talvora.exe.old) == "$previous" ]] || fail "talvora.exe.old is not the previous build"
}

# Nothing but the given names is left in the folder.
expect_only() {
  local name allowed left=
  for name in .* *; do
    [[ $name == . || $name == .. || $name == announcement.json || ! -e $name && ! -L $name ]] &&
      continue
    for allowed; do [[ $name == "$allowed" ]] && continue 2; done
    left+=" $name"
  done
  [[ -z $left ]] || fail "left behind:$left"
}

case $phase in
update)
  reset
  update
  expect_swapped
  expect_only talvora.exe talvora.exe.old
  # The new build runs.
  wine talvora.exe pods >"$work/pods" || fail "the new build does not run"
  grep -q 'payment-webhook' "$work/pods" || fail "the new build printed no pods"
  ;;

links)
  outside="$work/outside"
  mkdir -p "$outside/empty"
  echo "not the updater's" >"$outside/file"
  # Leftover names: left alone where they lead elsewhere, and the update goes on.
  reset
  ln -s "$outside/file" .update_new_1.tmp
  ln -s "$outside/empty" .update_old_2.tmp
  ln -s "$outside/empty" .update_new_3.tmp
  update
  expect_swapped
  # The lock's name: a link to a file elsewhere or to a folder refuses the update.
  for target in file empty; do
    reset
    ln -s "$outside/$target" .update.lock
    update
    [[ $status -eq 1 ]] || fail "a link at the lock's name to $target: status $status"
    [[ $err == "[OTA UPDATER] Background download failed: Update refused: cannot lock "* ]] ||
      fail "a link at the lock's name to $target: $err"
    [[ $(sha256sum <talvora.exe) == "$previous" ]] || fail "talvora.exe changed"
  done
  # A backup that is a link to a folder is refused before the download; one
  # to a file elsewhere is replaced itself.
  reset
  ln -s "$outside/empty" talvora.exe.old
  update
  windows_old=$(winepath -w "$folder/talvora.exe.old")
  [[ $status -eq 1 && $err == "[OTA UPDATER] Background download failed: Failed to rename currently running executable to .old: the previous backup $windows_old is a folder, not a file; move it away and update again (nothing was changed)" ]] ||
    fail "a backup linked to a folder: status $status: $err"
  [[ -z $out ]] || fail "a backup linked to a folder was downloaded for: $out"
  reset
  ln -s "$outside/file" talvora.exe.old
  update
  expect_swapped
  [[ ! -L talvora.exe.old ]] || fail "the backup is still a link"
  [[ -d $outside/empty && $(cat "$outside/file") == "not the updater's" ]] ||
    fail "a file outside the folder was lost: $(ls -A "$outside")"
  ;;

held)
  held=0
  for attempt in 1 2 3; do
    reset
    wine "$holder" "$(winepath -w "$folder")" 300 &
    holding=$!
    update
    hold_status=0
    wait "$holding" || hold_status=$?
    expect_swapped
    expect_only talvora.exe talvora.exe.old
    if [[ $hold_status -eq 0 ]]; then
      held=1
      break
    fi
  done
  [[ $held -eq 1 ]] || fail "the holding program never caught the staging file"
  echo "the staging file was held 300 ms (attempt $attempt)"
  ;;

interrupt)
  interrupted=0
  for attempt in $(seq 10); do
    reset "an earlier backup"
    wine talvora.exe update announcement.json >"$work/out" 2>"$work/err" &
    child=$!
    # From the moment the staging file exists (right after the lock) until
    # the download (about 1 s) and the write are over.
    for _ in $(seq 2000); do
      compgen -G '.update_new_*.tmp' >/dev/null && break
      sleep 0.01
    done
    sleep "0.$((RANDOM % 12))"
    kill -INT "$child" 2>/dev/null || true
    status=0
    wait "$child" || status=$?
    err=$(cat "$work/err")
    if [[ $status -eq 0 ]]; then
      # Too late: the swap was done.
      out=$(cat "$work/out")
      expect_swapped
      expect_only talvora.exe talvora.exe.old
      continue
    fi
    if [[ $err == "[OTA UPDATER] Update interrupted by Ctrl+C after the new build was put in place" ]]; then
      # During the swap: it waited for the renames (see below).
      [[ $status -eq $((0xC000013A & 0xFF)) ]] || fail "interrupted during the swap with status $status"
      [[ $(sha256sum <talvora.exe) == "$next" ]] || fail "talvora.exe is not the new build"
      [[ $(sha256sum <talvora.exe.old) == "$previous" ]] || fail "talvora.exe.old is not the previous build"
      expect_only talvora.exe talvora.exe.old
      continue
    fi
    [[ $err == "[OTA UPDATER] Update interrupted by Ctrl+C; the executable was left unchanged" ]] ||
      fail "interrupted with status $status: $err"
    [[ $status -eq $((0xC000013A & 0xFF)) ]] || fail "interrupted with status $status"
    [[ $(sha256sum <talvora.exe) == "$previous" ]] || fail "talvora.exe changed"
    [[ $(cat talvora.exe.old) == "an earlier backup" ]] || fail "talvora.exe.old changed"
    expect_only talvora.exe talvora.exe.old
    interrupted=$((interrupted + 1))
  done
  [[ $interrupted -ge 5 ]] || fail "only $interrupted of 10 updates were interrupted before the swap"
  echo "$interrupted of 10 updates interrupted before the swap"

  # During the swap: a program holds the staging file from the moment the
  # update closes it (as a scanner does) for 700 ms, so the second rename
  # waits; Ctrl+C comes while talvora.exe is missing. It waits for the
  # renames, and is reported, every time: never the success line, never
  # status 0.
  during=0
  for attempt in $(seq 6); do
    reset "an earlier backup"
    wine "$holder" "$(winepath -w "$folder")" 700 &
    holding=$!
    wine talvora.exe update announcement.json >"$work/out" 2>"$work/err" &
    child=$!
    for _ in $(seq 3000); do
      [[ -e talvora.exe ]] && kill -0 "$child" 2>/dev/null || break
      sleep 0.01
    done
    swapping=0
    [[ -e talvora.exe ]] || swapping=1
    kill -INT "$child" 2>/dev/null || true
    status=0
    wait "$child" || status=$?
    hold_status=0
    wait "$holding" || hold_status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    if [[ $swapping -eq 0 ]]; then
      # The holder missed the staging file: the swap was over in an instant.
      [[ $hold_status -ne 0 ]] || fail "the swap was held but never seen: status $status: $err"
      continue
    fi
    [[ $err == "[OTA UPDATER] Update interrupted by Ctrl+C after the new build was put in place" ]] ||
      fail "interrupted during the swap with status $status: $err"
    [[ $status -eq $((0xC000013A & 0xFF)) ]] || fail "interrupted during the swap with status $status"
    [[ $out == "$(head -n 2 <<<"$expected")" ]] || fail "interrupted during the swap, printed: $out"
    [[ $(sha256sum <talvora.exe) == "$next" ]] || fail "talvora.exe is not the new build"
    [[ $(sha256sum <talvora.exe.old) == "$previous" ]] || fail "talvora.exe.old is not the previous build"
    expect_only talvora.exe talvora.exe.old
    during=$((during + 1))
    [[ $during -eq 3 ]] && break
  done
  [[ $during -eq 3 ]] || fail "only $during updates were interrupted during the swap"
  echo "3 updates interrupted during the swap (in $attempt attempts)"
  ;;

refusals)
  # A hard link of the executable at the lock's name.
  reset
  ln talvora.exe .update.lock
  update
  [[ $status -eq 1 && $err == "[OTA UPDATER] Background download failed: Update refused: cannot lock $(winepath -w "$folder") against a second update ($(winepath -w "$folder/.update.lock") is in the way: it is a file with other names (hard links); delete it and update again)" ]] ||
    fail "a lock name that is a hard link of the executable: status $status: $err"
  [[ -z $out ]] || fail "a lock name that is a hard link: downloaded: $out"
  [[ $(sha256sum <talvora.exe) == "$previous" ]] || fail "talvora.exe changed"
  rm .update.lock

  cd "$work"
  if ! mount -t tmpfs -o size=$(($(stat -c %s "$work/previous.exe") + 4 * 1024 * 1024)) tmpfs "$folder" 2>/dev/null; then
    echo "cannot mount a file system here: the read-only and full folders are not tried"
    echo "windows self-update ($phase): ok"
    exit 0
  fi
  mounted=$folder
  cd "$folder"
  windows_folder=$(winepath -w "$folder")
  # No room for the build (its 24 MiB of padding): refused once its length
  # is announced, before the body.
  reset
  update
  [[ $status -eq 1 && $err == "[OTA UPDATER] Background download failed: Failed to write new binary to staging path: not enough free space for the $(((size + 1048575) / 1048576)) MB build in $windows_folder: "* ]] ||
    fail "a folder without room: status $status: $err"
  [[ $out == "$(head -n 1 <<<"$expected")" ]] || fail "a folder without room printed: $out"
  [[ $(sha256sum <talvora.exe) == "$previous" ]] || fail "talvora.exe changed"
  expect_only talvora.exe
  echo "no room: $err"
  # A read-only folder.
  mount -o remount,ro "$folder"
  update
  [[ $status -eq 1 && $err == "[OTA UPDATER] Background download failed: Failed to write new binary to staging path: cannot create a file in $windows_folder: "* ]] ||
    fail "a read-only folder: status $status: $err"
  [[ -z $out ]] || fail "a read-only folder was downloaded for: $out"
  [[ $(sha256sum <talvora.exe) == "$previous" ]] || fail "talvora.exe changed"
  echo "read-only: $err"
  ;;

refuse)
  # The fixture names this version in its marker; a Linux program, with the
  # marker appended, is a build of that version too.
  python3 - "$fixture" "$work/site" <<'PY'
import re, sys
marker = b"talvora-build-version:2.0.0\0"
fixture, count = re.subn(rb"talvora-build-version:[^\0]*\0", marker, open(sys.argv[1], "rb").read())
assert count > 0, "the fixture carries no version marker"
open(sys.argv[2] + "/exits-one.exe", "wb").write(fixture)
open(sys.argv[2] + "/linux-build", "wb").write(open("/bin/true", "rb").read() + marker)
PY
  case $(od -An -tu2 -j18 -N2 /bin/true | tr -d ' ') in
  62) linux_machine=x86-64 ;;
  183) linux_machine=AArch64 ;;
  *) fail "/bin/true is for a processor this test does not name" ;;
  esac
  refused() {
    local name=$1 reason=$2 built_url="http://127.0.0.1:$port/$1"
    "$sign_update" --unreleased "$key" "$work/site/$name" 2.0.0 "$built_url" >"$work/refused.json"
    reset
    cp "$work/refused.json" announcement.json
    update
    local size
    size=$(stat -c %s "$work/site/$name")
    [[ $status -eq 1 ]] || fail "$name: status $status: $err"
    [[ $out == "[OTA UPDATER] Securely downloading update binary v2.0.0 from $built_url
[OTA UPDATER] SHA-256 integrity verified successfully for v2.0.0 ($size bytes)" ]] ||
      fail "$name: printed $out"
    [[ $err == "[OTA UPDATER] Failed to apply binary swap: $reason" ]] || fail "$name: $err"
    [[ $(sha256sum <talvora.exe) == "$previous" ]] || fail "$name: talvora.exe changed"
    expect_only talvora.exe
  }
  refused linux-build "The new build cannot run here: the build is a Linux $linux_machine executable, and this talvora runs on Windows x86-64 (nothing was changed)"
  refused exits-one.exe 'The new build did not start: run with --version, it ended with exit status 1; its first line on standard error: "build_fixture: this build does not start" (nothing was changed)'
  # A good build is still put in place, with the same lines as ever.
  reset
  update
  expect_swapped
  expect_only talvora.exe talvora.exe.old
  ;;

*)
  fail "no phase $phase"
  ;;
esac

echo "windows self-update ($phase): ok"
