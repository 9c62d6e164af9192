#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs one installed client (tests/install/*_client) and checks what it
# wrote: exit status 0, exactly CONSOLE_LINE on standard error, nothing on
# standard output, and one file line with the same message appended to
# LOG_DIR/<MODULE>.log (the store of seed_store.sh sends it there).
#   run_client.sh LOG_DIR MODULE CONSOLE_LINE COMMAND...
# COMMAND runs the client, with the environment it needs (QZ_STORE, the
# library's folder; an emulator may come first). Exits 1 on a difference.
set -eu
log_dir=$1 module=$2 console=$3
shift 3
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

status=0
"$@" >"$out" 2>"$err" || status=$?
[ "$status" -eq 0 ] || fail "$* exited with $status"
printf '%s\n' "$console" | cmp -s - "$err" ||
  fail "console output of $*: expected '$console', got '$(cat "$err")'"
[ ! -s "$out" ] || fail "$* wrote to standard output: $(cat "$out")"

log=$log_dir/$module.log
if [ ! -f "$log" ]; then
  fail "$* wrote no $log"
else
  lines=$(wc -l <"$log")
  [ "$lines" -eq 1 ] || fail "$log holds $lines lines, expected 1"
  # "<YYYY-mm-dd HH:MM:SS> (<pid>):<fname>:<lineno>\t<label>: <message>"
  file_line="$(printf '%s\n' "$console" | sed 's/: \([0-9]*\): /:\1\t/')"
  stamp='[0-9]\{4\}-[0-9]\{2\}-[0-9]\{2\} [0-9]\{2\}:[0-9]\{2\}:[0-9]\{2\} ([1-9][0-9]*):'
  tail="$(sed -n "s/^$stamp//p" "$log")"
  [ "$tail" = "$file_line" ] ||
    fail "file line of $*: expected '<time> (<pid>):$file_line', got '$(cat "$log")'"
fi
[ "$failures" -eq 0 ]
