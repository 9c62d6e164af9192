#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: a client process of module "Telv" reconfigured live.
#
# Builds the library, the store tool and the demo client; creates a store in
# a temporary folder; starts the client; then changes its configuration in the
# store while it runs and signals it, showing its output move from the
# console, to a log file, back to the console from a new store renamed over
# the old one, to silence. Each qzcfg command and signal is shown
# as it is sent, so that the demo can be repeated by hand. Ends by itself,
# with what qzcfg log says module Telv's store fields apply; exits non-zero
# if the client's output did not follow its configuration.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_DEMO_BUILD:-$top/build-demo}

# Only what the demo builds with: a compiler, CMake and SQLite.
"$top/scripts/install-deps.sh" demo
cmake -S "$top" --preset release -B "$build" >/dev/null
cmake --build "$build" -j"${DYNLOG_JOBS:-$(nproc)}" --target telv_demo qzcfg >/dev/null

work=$(mktemp -d /tmp/telvXXXXXX)
demo_pid=
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export QZ_STORE=$work/store.db
qzcfg_folder=$build/tools/qzcfg
# Shows a command as one would type it.
show() {
  printf '  $'
  printf ' %q' "$@"
  printf '\n'
}
qzcfg() {
  show qzcfg "$@"
  "$qzcfg_folder/qzcfg" "$@" | sed 's/^/    /'
}
signal() {
  show kill "-$1" "$demo_pid"
  kill "-$1" "$demo_pid"
}
console=$work/console.txt
logfile=$work/telv.log
size() { if [ -f "$1" ]; then wc -c <"$1"; else echo 0; fi; }
fail() {
  echo "demo: FAILED: $*" >&2
  exit 1
}

# Shows what the client wrote to the console and to its log file since the
# last look, and returns how much of each.
console_seen=0
file_seen=0
show_new() {
  local c f
  sleep "${1:-1.5}"
  c=$(size "$console")
  f=$(size "$logfile")
  echo "  console (standard error), $((c - console_seen)) new bytes:"
  tail -c +"$((console_seen + 1))" "$console" | head -n 6 | sed 's/^/    | /'
  echo "  log file $logfile, $((f - file_seen)) new bytes:"
  if [ -f "$logfile" ]; then tail -c +"$((file_seen + 1))" "$logfile" | head -n 6 | sed 's/^/    | /'; fi
  new_console=$((c - console_seen))
  new_file=$((f - file_seen))
  console_seen=$c
  file_seen=$f
}

# Lets a change settle: the lines logged while the signal was handled belong
# to neither phase.
settle() {
  sleep 0.5
  console_seen=$(size "$console")
  file_seen=$(size "$logfile")
}

echo "== store $QZ_STORE: seeded with the defaults of every module"
show export "QZ_STORE=$QZ_STORE"
echo "  \$ export PATH=$(printf '%q' "$qzcfg_folder"):\$PATH"
qzcfg init
qzcfg set tavLogCfg 0 TelvLogLevel enum LOG_INFO

echo
echo "== phase 1: telv_demo starts; TelvLogLevel LOG_INFO, console on, file off"
echo "  \$ $(printf '%q' "$build/examples/telv_demo") 60 &"
"$build/examples/telv_demo" 60 2>"$console" &
demo_pid=$!
echo "  (process $demo_pid)"
show_new
[ "$new_console" -gt 0 ] || fail "no console output"
[ "$new_file" -eq 0 ] || fail "the log file was written with the file off"
grep -q '  DEBUG: worker' "$console" && fail "a debug line passed the info threshold"

echo
echo "== phase 2: TelvLogLevel LOG_DEBUG, console off, file on ($logfile); SIGHUP"
qzcfg log Telv level LOG_DEBUG console off file on name "$logfile"
signal HUP
settle
show_new
[ "$new_console" -eq 0 ] || fail "console output with the console off"
[ "$new_file" -gt 0 ] || fail "nothing written to the log file"
grep -q '  DEBUG: worker' "$logfile" || fail "no debug line in the log file"

echo
echo "== phase 3: a new store written beside it and renamed over it (TelvLogLevel LOG_WARNING,"
echo "   console on, file off); SIGHUP: the client opens its connection anew and reads it"
new_store=$work/new.db
qzcfg --store "$new_store" init
qzcfg --store "$new_store" log Telv level LOG_WARNING console on file off
show mv "$new_store" "$QZ_STORE"
mv "$new_store" "$QZ_STORE"
signal HUP
settle
show_new 2.5
[ "$new_console" -gt 0 ] || fail "no console output from the new store"
[ "$new_file" -eq 0 ] || fail "the log file was written after the new store switched it off"
grep -q '   INFO: worker' <(tail -c +"$((console_seen - new_console + 1))" "$console") &&
  fail "an info line passed the new store's warning threshold"

echo
echo "== phase 4: TelvLogLevel LOG_SILENT; SIGHUP"
qzcfg log Telv level LOG_SILENT
signal HUP
settle
show_new
[ "$new_console" -eq 0 ] && [ "$new_file" -eq 0 ] || fail "output while silent"

echo
echo "== SIGTERM: telv_demo closes its store connection and exits"
signal TERM
status=0
wait "$demo_pid" || status=$?
demo_pid=
[ "$status" -eq 0 ] || fail "telv_demo exited with $status"

echo
echo "== what module Telv's fields in the store apply now"
qzcfg log Telv --exec telv_demo
echo "demo: the client followed its configuration: console, then file, then a replaced store, then silent"
