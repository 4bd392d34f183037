#!/bin/bash
# Completes talvora command lines through bash's programmable completion, as
# an interactive shell would, and checks what is offered. Also loads the
# script the way bash-completion does, and checks the zsh and fish scripts
# with those shells when they are installed.
set -u
talvora="$1"
# shellcheck source=checks.sh
source "$(dirname "$0")/checks.sh"

"$talvora" completion bash > "$scratch/talvora.bash" || fail "talvora completion bash"
# shellcheck source=/dev/null
source "$scratch/talvora.bash"
registered="$(complete -p talvora)"
[[ $registered == "complete -F "*" talvora" ]] || fail "registered as: $registered"
function="${registered#complete -F }"
function="${function%% *}"

# complete EXPECTED WORD... : the cursor stands at the end of the last word.
complete_words() {
  local expected="$1"
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  local prev=""
  ((COMP_CWORD > 0)) && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  "$function" talvora "${COMP_WORDS[COMP_CWORD]}" "$prev"
  local got="${COMPREPLY[*]}"
  [[ $got == "$expected" ]] || fail "'$COMP_LINE': expected '$expected', got '$got'"
}

# The cluster's own words, from the engine.
pods="$("$talvora" pods -o name | sed 's|^pod/||' | tr '\n' ' ')"
pods="${pods% }"
namespaces="$("$talvora" pods -o wide --no-headers | awk '!seen[$2]++ {print $2}' | tr '\n' ' ')all"

complete_words "ui pods logs diagnose deployments mcp status update completion help" talvora ""
complete_words "diagnose deployments" talvora d
complete_words "-h --help -V --version" talvora -
complete_words "json wide name" talvora pods -o ""
complete_words "json wide name" talvora deployments --output ""
complete_words "json wide name" talvora pods --output "="
complete_words "wide" talvora pods --output "=" w
complete_words "json" talvora status -o ""
complete_words "json" talvora status --output j
complete_words "$namespaces" talvora pods -n ""
complete_words "production" talvora deployments --namespace p
complete_words "CrashLoopBackOff Completed" talvora pods -s C
complete_words "--no-headers" talvora pods --no
complete_words "--namespace --status --output --all-namespaces --no-headers --help" talvora pods --
complete_words "-o --output -h --help" talvora status -
complete_words "$pods" talvora logs ""
complete_words "payment-webhook-66f8db7b7-j9k21" talvora logs pay
complete_words "postgres-primary-0" talvora logs -t 5 pos
complete_words "postgres-primary-0" talvora logs --tail "=" 5 pos
complete_words "" talvora logs postgres-primary-0 ""
complete_words "analytics-batch-worker-491" talvora diagnose an
complete_words "" talvora ui -p ""
complete_words "" talvora logs x -t ""
complete_words "bash zsh fish" talvora completion ""
complete_words "deployments" talvora help de
complete_words "" talvora nodes ""
touch "$scratch/announcement.json"
cd "$scratch" || exit 1
complete_words "announcement.json" talvora update ann
cd - > /dev/null || exit 1
[[ $pods == *payment-webhook-66f8db7b7-j9k21* && $namespaces == *database* ]] ||
  fail "engine words: '$pods' / '$namespaces'"

# bash-completion finds the script under the name it is installed as.
loader=/usr/share/bash-completion/bash_completion
if [[ -r $loader ]]; then
  mkdir -p "$scratch/user/completions"
  cp "$scratch/talvora.bash" "$scratch/user/completions/talvora"
  loaded="$(
    complete -r talvora
    BASH_COMPLETION_USER_DIR="$scratch/user" source "$loader"
    BASH_COMPLETION_USER_DIR="$scratch/user" __load_completion talvora
    complete -p talvora
  )"
  [[ $loaded == "complete -F _talvora talvora" ]] || fail "bash-completion loaded: '$loaded'"
fi

"$talvora" completion zsh > "$scratch/_talvora" || fail "talvora completion zsh"
"$talvora" completion fish > "$scratch/talvora.fish" || fail "talvora completion fish"
if command -v zsh > /dev/null; then
  zsh -n "$scratch/_talvora" || fail "zsh script syntax"
fi
if command -v fish > /dev/null; then
  fish -n "$scratch/talvora.fish" || fail "fish script syntax"
  fish_offers() {
    fish --no-config -c "source '$scratch/talvora.fish'; complete -C '$1'" | cut -f1 | tr '\n' ' '
  }
  [[ $(fish_offers "talvora pods -o ") == "json name wide " ]] ||
    fail "fish -o: $(fish_offers "talvora pods -o ")"
  [[ $(fish_offers "talvora diagnose analytics") == "analytics-batch-worker-491 " ]] ||
    fail "fish diagnose: $(fish_offers "talvora diagnose analytics")"
  [[ $(fish_offers "talvora comp") == "completion " ]] || fail "fish subcommand"
fi

finish "completion"
