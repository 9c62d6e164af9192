#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks a tool's bash completion against the tool's own help: qzcfg's
# offers the help's commands, options, modules, log settings and level
# keywords where each belongs; qzlog's its modules, levels and options.
#   completion_test.sh qzcfg|qzlog COMPLETION [EMULATOR] TOOL
set -euo pipefail
tool=$1
completion=$2
shift 2
bash -n "$completion"
# shellcheck source=/dev/null
source "$completion"

help=$("$@" --help)
flat=$(printf '%s\n' "$help" | tr '\n' ' ' | tr -s ' ')
words() { tr -s ' ,' '\n\n' | grep . | LC_ALL=C sort; }
between() { printf '%s\n' "$flat" | sed -n "s/.*$1\(.*\)$2.*/\1/p" | words; }
long_options() { printf '%s\n' "$1" | grep -o -- '--[a-z]*' | LC_ALL=C sort -u; }

# What the completion offers with the cursor after the words.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  "_$tool"
  printf '%s\n' "${COMPREPLY[@]}" | grep . | LC_ALL=C sort -u
}
failures=0
expect() { # what, expected, offered
  if [ "$2" != "$3" ]; then
    printf 'completion of %s: expected\n%s\ngot\n%s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}
found() {
  for list in "$@"; do
    [ -n "${!list}" ] || { echo "no $list found in the help" >&2; exit 1; }
  done
}

case $tool in
  qzcfg)
    modules=$(between 'MODULE is one of ' ' or the start of one')
    keywords=$(between 'LogLevel is one of ' ' in any case (with')
    settings=$(printf '%s\n' "$flat" | sed -n 's/.*SETTING VALUE is \(.*\) (an absolute.*/\1/p' |
      sed 's/ or /, /' | tr ',' '\n' | awk '{ print $1 }' | LC_ALL=C sort)
    commands=$(printf '%s\n' "$help" | sed -n '/^Commands:$/,/^$/{s/^  \([a-z][a-z]*\).*/\1/p;}' |
      LC_ALL=C sort -u)
    options=$(long_options "$(printf '%s\n' "$help" | sed -n '/^Options:$/,/^$/p')")
    found modules keywords settings commands options
    expect "a command" "$commands" "$(offered qzcfg "")"
    expect "a command after options" "$commands" "$(offered qzcfg --store s.db -v "")"
    expect "an option" "$(printf '%s\n' -- $options | LC_ALL=C sort)" "$(offered qzcfg check --)"
    expect "log's module" "$modules" "$(offered qzcfg log "")"
    expect "log's settings" "$settings" "$(offered qzcfg --store s.db log Telv "")"
    expect "a later setting" "$settings" "$(offered qzcfg log Telv console on "")"
    expect "a level" "$keywords" "$(offered qzcfg log Telv file on level "")"
    expect "a switch" "$(printf 'off\non')" "$(offered qzcfg log Telv console "")"
    expect "a level field's value" "$keywords" "$(offered qzcfg set tavLogCfg 0 TelvLogLevel enum "")"
    expect "a field" "TelvLogFileName" "$(offered qzcfg get tavLogCfg 0 TelvLogF)"
    expect "a type" "$(printf 'ascii\nbool\nenum')" "$(offered qzcfg set tavLogCfg 0 F "")"
    expect "a group" "$(compgen -g -- r | LC_ALL=C sort -u)" "$(offered qzcfg init --group r)"
    expect "a command after --group" "$commands" "$(offered qzcfg --group root "")"
    ;;
  qzlog)
    modules=$(between '(MODULE: one of ' ' or the start of one)')
    levels=$(printf '%s\n' "$flat" |
      sed -n 's/.*-l, --level LEVEL \(.*\) (default), \(.*\) or \(.*\), in any case,.*/\1 \2 \3/p' |
      words)
    options=$(long_options "$help" | grep -vx -- '--')
    found modules levels options
    expect "a module" "$modules" "$(offered qzlog -m "")"
    expect "a level" "$levels" "$(offered qzlog --module Telv --level "")"
    expect "a long option" "$(printf '%s\n' -- $options | LC_ALL=C sort)" "$(offered qzlog --)"
    expect "a word after --" "" "$(offered qzlog -- -)"
    ;;
  *) echo "usage: $0 qzcfg|qzlog COMPLETION [EMULATOR] TOOL" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ] || exit 1
echo "$tool's completion offers what its help lists"
