#!/usr/bin/env zsh
# zsh-offers.zsh FOLDER LINE: prints, one a line, the words that an
# interactive zsh, whose fpath starts with FOLDER, offers for LINE<TAB>.
# Markers are written split in two ('<do''ne>'), so that the terminal's echo
# of the typed command never matches them.
zmodload zsh/zpty
folder=$1 line=$2
zpty shell zsh -f -i
zpty -w shell "PS1='' RPS1=''; fpath=(${(q)folder} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits
  builtin compadd -A hits "$@"
  print -rl -- "<off""er>"${^hits}
  builtin compadd "$@"
}'
zpty -w shell "print -r -- '<rea''dy>'"
zpty -r shell _ '*<ready>*' || exit 1
# The completion runs before ^U empties the line and the marker is typed.
zpty -w -n shell "$line"$'\t\C-u'
zpty -w shell "print -r -- '<do''ne>'"
zpty -r shell out '*<done>*' || exit 1
zpty -d shell
print -r -- "$out" | tr -d '\r' | sed -n 's/.*<offer>\(.*\)$/\1/p'
