#!/bin/bash
# The manual page formats without a single warning, and names every
# subcommand and option that the program's own help lists.
set -u
talvora="$1"
page="$2"
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

warnings="$(groff -ww -man -Tutf8 "$page" 2>&1 > /dev/null)"
[[ -z $warnings ]] || fail "groff -ww: $warnings"
if command -v man > /dev/null; then
  warnings="$(man --warnings -l "$page" 2>&1 > /dev/null)"
  [[ -z $warnings ]] || fail "man --warnings: $warnings"
fi

text="$(groff -man -Tascii -P -cbou "$page" 2> /dev/null)"
commands="$("$talvora" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF {print $1}')"
[[ -n $commands ]] || fail "no commands in talvora --help"
for command in $commands; do
  grep -q "talvora $command" <<< "$text" || fail "subcommand $command"
  [[ $command == help ]] && continue
  for option in $("$talvora" help "$command" | grep -oE -- '--[a-z][a-z-]*'); do
    grep -qe "$option" <<< "$text" || fail "option $option of $command"
  done
done
for word in -V --version CLICOLOR_FORCE NO_COLOR CLICOLOR .update_new_PID.tmp NAME.old \
  "gemini mcp add talvora" "403 Forbidden" "MCP SET-UP" \
  "EXIT STATUS"; do
  grep -qF -e "$word" <<< "$text" || fail "mentions $word"
done

finish "manual page"
