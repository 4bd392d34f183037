#!/usr/bin/env bash
# Under Wine: a console command loads no DLL beyond those that a program with
# no imports of its own loads (the C runtime's), and none loads a DLL of the
# HUD (sockets), of the update (WinHTTP, libgcrypt's USER32) or SHELL32: they
# are delay-loaded (cmake/delay_load.cmake) and Winsock starts with the HUD,
# not with the program. status and mcp read the machine's identity (the
# registry, CNG's SHA-256) and may load those.
#
#   console_start_dlls.sh TALVORA_EXE BASELINE_EXE
set -uo pipefail
exe=$1 baseline=$2

# The base names of the DLLs a run loads, lower case, one a line. Only the
# program's own process counts: when Wine's system processes have ended (they
# do once no program has run for a while), the next program starts them again
# and they inherit its environment and standard error, trace included.
loaded() {
  local name
  name=$(basename "$1" | tr '[:upper:]' '[:lower:]')
  WINEDEBUG=+pid,+loaddll wine "$@" </dev/null 2>&1 >/dev/null | tr '[:upper:]' '[:lower:]' |
    sed -n 's/^\([0-9a-f]*\):[0-9a-f]*:trace:loaddll:.* loaded l"\(.*\)" at .*/\1\t\2/p' |
    awk -F '\t' -v name="$name" '
      { sub(/.*\\/, "", $2) }
      $2 == name { pid = $1 }
      { pid_of[NR] = $1; dll[NR] = $2 }
      END { for (i = 1; i <= NR; i++) if (pid_of[i] == pid && dll[i] !~ /\.exe$/) print dll[i] }' |
    sort -u
}

base=$(loaded "$baseline")
if ! grep -qx 'kernel32.dll' <<<"$base"; then
  echo "FAIL: no loaded DLLs seen for the baseline program; is WINEDEBUG=+loaddll honoured?" >&2
  exit 1
fi
echo "baseline loads: $(tr '\n' ' ' <<<"$base")"
failed=0
# check ARGS WHAT FOUND: fails when FOUND, the DLLs of that kind loaded, is not empty.
check() {
  if [[ -n $3 ]]; then
    echo "FAIL: talvora.exe $1 loads $2: $(tr '\n' ' ' <<<"$3")" >&2
    failed=1
  else
    echo "ok: talvora.exe $1 loads no $2"
  fi
}
for args in "pods" "deployments" "--version"; do
  # shellcheck disable=SC2086
  check "$args" "DLLs the baseline does not load" "$(comm -13 <(echo "$base") <(loaded "$exe" $args))"
done
for args in "status" "mcp"; do
  # shellcheck disable=SC2086
  check "$args" "socket, WinHTTP, USER32 or SHELL32 DLLs" \
    "$(loaded "$exe" $args | grep -xE 'ws2_32\.dll|mswsock\.dll|winhttp\.dll|user32\.dll|shell32\.dll')"
done
exit "$failed"
