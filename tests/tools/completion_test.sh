#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks qzcfg's bash completion against the tool's own help: it offers the
# help's commands, options, modules, log settings and level keywords where
# each belongs.
#   completion_test.sh COMPLETION [EMULATOR] QZCFG
set -euo pipefail
completion=$1
shift
bash -n "$completion"
# shellcheck source=/dev/null
source "$completion"

help=$("$@" --help)
flat=$(printf '%s\n' "$help" | tr '\n' ' ' | tr -s ' ')
between() { printf '%s\n' "$flat" | sed -n "s/.*$1\(.*\)$2.*/\1/p" | tr -s ' ,' '\n\n' | grep . | LC_ALL=C sort; }
modules=$(between 'MODULE is one of ' ' or the start of one')
keywords=$(between 'LogLevel is one of ' ' in any case (with')
settings=$(printf '%s\n' "$flat" | sed -n 's/.*SETTING VALUE is \(.*\) (an absolute.*/\1/p' |
  sed 's/ or /, /' | tr ',' '\n' | awk '{ print $1 }' | LC_ALL=C sort)
commands=$(printf '%s\n' "$help" | sed -n '/^Commands:$/,/^$/{s/^  \([a-z][a-z]*\).*/\1/p;}' |
  LC_ALL=C sort -u)
options=$(printf '%s\n' "$help" | sed -n '/^Options:$/,/^$/p' | grep -o -- '--[a-z]*' | LC_ALL=C sort -u)

# What the completion offers with the cursor after words.
offered() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _qzcfg
  printf '%s\n' "${COMPREPLY[@]}" | grep . | LC_ALL=C sort -u
}

failures=0
expect() { # what, expected, offered
  if [ "$2" != "$3" ]; then
    printf 'completion of %s: expected\n%s\ngot\n%s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}
for list in modules keywords settings commands options; do
  [ -n "${!list}" ] || { echo "no $list found in the help" >&2; exit 1; }
done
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
[ "$failures" -eq 0 ] || exit 1
echo "completion offers the help's commands, options, modules, settings and keywords"
