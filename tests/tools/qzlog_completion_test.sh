#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks qzlog's bash completion against the tool's own help: the modules
# after -m, the levels after -l, the long options.
#   qzlog_completion_test.sh COMPLETION [EMULATOR] QZLOG
set -euo pipefail
completion=$1
shift
bash -n "$completion"
# shellcheck source=/dev/null
source "$completion"
help=$("$@" --help)
flat=$(printf '%s\n' "$help" | tr '\n' ' ' | tr -s ' ')
words() { tr -s ' ,' '\n\n' | grep . | LC_ALL=C sort; }
modules=$(printf '%s\n' "$flat" | sed -n 's/.*(MODULE: one of \(.*\) or the start of one).*/\1/p' | words)
levels=$(printf '%s\n' "$flat" | sed -n 's/.*-l, --level LEVEL \(.*\) (default), warning or error;.*/\1 warning error/p' |
  sed 's/ info$//; s/,//g' | words)
options=$(printf '%s\n' "$help" | grep -o -- '--[a-z]*' | grep -vx -- '--' | LC_ALL=C sort -u)
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _qzlog
  printf '%s\n' "${COMPREPLY[@]}" | grep . | LC_ALL=C sort -u
}
failures=0
expect() {
  if [ "$2" != "$3" ]; then
    printf 'completion of %s: expected\n%s\ngot\n%s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}
for list in modules levels options; do
  [ -n "${!list}" ] || { echo "no $list found in the help" >&2; exit 1; }
done
expect "a module" "$modules" "$(offered qzlog -m "")"
expect "a level" "$levels" "$(offered qzlog --module Telv --level "")"
expect "a long option" "$(printf '%s\n' -- $options | LC_ALL=C sort)" "$(offered qzlog --)"
expect "a word after --" "" "$(offered qzlog -- -)"
[ "$failures" -eq 0 ] || exit 1
echo "completion offers the help's modules, levels and options"
