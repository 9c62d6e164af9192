#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Ships a log file that several processes write through the library to a
# collector with two real rsyslogd processes on loopback, the device's and
# the collector's, configured by examples/shipping/device.conf and
# collector.conf, and checks that every line arrives exactly once, whole, with
# its fields parsed; across at least 10 rotations, each followed by a line
# written into the backup by a process that had opened the file before the
# rename, and with the collector killed for a while in the middle of the run.
# A record split from the line it ran on in (after a line cut short, or a
# head inside a client's message) must arrive marked "split", and no other.
#
#   DYNLOG_SHIPPING_BUILD    build folder (default: build-shipping in the checkout)
#   DYNLOG_SHIPPING_OUTAGE   seconds the collector stays down (default 10; 0: none)
#   DYNLOG_SHIPPING_KILL     the signal that stops it (default KILL, a crash; TERM a stop)
#   DYNLOG_SHIPPING_RATE     lines a second of all writers together (default 3000)
#   DYNLOG_SHIPPING_LINES    lines of each writer thread (default 9000)
#   DYNLOG_SHIPPING_STALL    seconds the device's rsyslogd is held stopped (SIGSTOP)
#                            instead, a shipper that falls behind (default 0; with it
#                            lines are lost once it is over about 1 MB behind)
#   DYNLOG_SHIPPING_KEEP=1   keep the temporary folder
#   DYNLOG_SKIP_DEPS=1       do not run install-deps.sh first
#
# Both daemons run in the foreground of this script, with their own
# configuration, state and spool folders under one temporary folder; neither
# loads imuxsock or imklog, and their own messages go to files there, so no
# system socket is touched. Both are stopped by their process ids.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_SHIPPING_BUILD:-$top/build-shipping}
outage=${DYNLOG_SHIPPING_OUTAGE:-10}
rate=${DYNLOG_SHIPPING_RATE:-3000}
lines=${DYNLOG_SHIPPING_LINES:-9000}
processes=4
threads=2
outage_at=4 # seconds into the writers' run

if [ "${DYNLOG_SKIP_DEPS:-0}" != 1 ]; then "$top/scripts/install-deps.sh" native; fi
# A build folder that exists already (scripts/test-native.sh's, say) is used
# as it is configured.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" --preset shipping -B "$build" >/dev/null
fi
cmake --build "$build" -j "$(($(nproc) < 4 ? $(nproc) : 4))" --target numbered_writer >/dev/null
writer=$build/tests/shipping/numbered_writer
check=$top/tests/shipping/check_shipped.py
confs=$top/examples/shipping

# The log file's path must fit the library's 31 characters.
work=$(mktemp -d /tmp/shipXXXXXX)
device_pid=
collector_pid=
restart_at= # records the collector had when it was stopped
writers_pid=
stop() { # stop PID: SIGTERM, then wait for it to exit
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
cleanup() {
  stop "$writers_pid"
  stop "$device_pid"
  stop "$collector_pid"
  [ -n "${DYNLOG_SHIPPING_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "test-shipping: FAILED: $*" >&2
  for f in "$work"/device/rsyslogd.log "$work"/collector/rsyslogd.log; do
    [ -f "$f" ] && sed "s|^|  $(basename "$(dirname "$f")"): |" "$f" | tail -n 20 >&2
  done
  exit 1
}

mkdir -p "$work/device" "$work/collector" "$work/collected"
log=$work/d.log
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

export DYNLOG_SHIP_FILES="$log{,.1}" DYNLOG_SHIP_STATE=$work/device DYNLOG_SHIP_DEVICE=device-1 \
  DYNLOG_SHIP_TARGET=127.0.0.1 DYNLOG_SHIP_PORT=$port
export DYNLOG_COLLECT_ADDRESS=127.0.0.1 DYNLOG_COLLECT_PORT=$port \
  DYNLOG_COLLECT_DIR=$work/collected DYNLOG_COLLECT_STATE=$work/collector
collected=$work/collected/$DYNLOG_SHIP_DEVICE.log

# Waits until the text $2 is in file $1, for at most 10 s.
wait_for_text() {
  for _ in $(seq 100); do
    if grep -qF -- "$2" "$1" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  fail "no '$2' in $1"
}

start_collector() {
  rsyslogd -n -f "$confs/collector.conf" -i "$work/collector/rsyslogd.pid" \
    >>"$work/collector/output.txt" 2>&1 &
  collector_pid=$!
  for _ in $(seq 100); do
    if (: </dev/tcp/127.0.0.1/"$port") 2>/dev/null; then return 0; fi
    kill -0 "$collector_pid" 2>/dev/null || fail "the collector's rsyslogd exited"
    sleep 0.1
  done
  fail "the collector does not listen on port $port"
}

file_size() { stat -c %s "$1" 2>/dev/null || echo 0; }
count_lines() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

for conf in device collector; do
  rsyslogd -N1 -f "$confs/$conf.conf" >"$work/$conf/check.txt" 2>&1 ||
    { cat "$work/$conf/check.txt" >&2; fail "$conf.conf does not pass rsyslogd's check"; }
done

echo "== the line pattern against real lines"
"$writer" samples "$work/samples.log"
python3 "$check" pattern "$top/docs/shipping.md" "$confs/device.conf" "$work/samples.log"

echo "== rsyslogd $(rsyslogd -v | sed -n '1s/^rsyslogd *\([^ ,]*\).*/\1/p'): collector on 127.0.0.1:$port, device reading $log and its backup"
start_collector
cp "$work/samples.log" "$log"
# A line whose time could not be had begins with the blank before the pid.
python3 -c 'import os, sys
line = open(sys.argv[1], "rb").readline()
fd = os.open(sys.argv[2], os.O_WRONLY | os.O_APPEND)
os.write(fd, line[line.index(b" ("):])' "$work/samples.log" "$log"
# A client that logs outside text as given: a record head inside its line
# (shipped marked "split") and after a newline in it, then a cleaned copy.
"$writer" forged "$log"
forged_records=5
# A power cut while lines were still in the page cache leaves the file's
# last blocks allocated but never written: its tail reads as NUL bytes, with
# no newline, and the lines written after the restart follow them. The
# device must not ship that tail. A run of them ended by a newline is a
# line of its own; one that runs on into the next line is dropped from it.
head -c 512 /dev/zero >>"$log"
echo >>"$log"
head -c 944 /dev/zero >>"$log"
rsyslogd -n -f "$confs/device.conf" -i "$work/device/rsyslogd.pid" \
  >>"$work/device/output.txt" 2>&1 &
device_pid=$!
wait_for_text "$work/device/rsyslogd.log" "start"

total=$((processes * threads * lines))
echo "== $processes processes x $threads threads log $total numbered lines at $rate lines/s"
echo "   and one more process writes a line into the backup after each rotation"
"$writer" load "$log" "$processes" "$threads" "$lines" "$rate" "$work/late.tmp" \
  >"$work/writers.txt" 2>"$work/rotations.txt" &
writers_pid=$!

stall=${DYNLOG_SHIPPING_STALL:-0}
if [ "$stall" != 0 ]; then
  sleep "$outage_at"
  renamed=$(grep -c '^File renamed' "$work/rotations.txt" || true)
  written=$(file_size "$log")
  kill -STOP "$device_pid"
  sleep "$stall"
  renamed=$(($(grep -c '^File renamed' "$work/rotations.txt" || true) - renamed))
  written=$(($(file_size "$log") - written + renamed * 1000000))
  kill -CONT "$device_pid"
  echo "== the device's rsyslogd was stopped for $stall s: the writers wrote about" \
    "$written bytes meanwhile, with $renamed rotations"
fi

spool_bytes() { find "$work/device" -name 'ship.*' -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
if [ "$outage" -gt 0 ]; then
  sleep "$outage_at"
  echo "== collector killed (SIG${DYNLOG_SHIPPING_KILL:-KILL}) for $outage s, $(count_lines "$collected") lines collected so far"
  before=$(spool_bytes)
  kill -"${DYNLOG_SHIPPING_KILL:-KILL}" "$collector_pid"
  wait "$collector_pid" 2>/dev/null || true
  collector_pid=
  # What it had written but not yet acknowledged is sent again once it is
  # back: the checker takes the same records repeated from here as resent.
  restart_at=$(count_lines "$collected")
  sleep "$outage"
  after=$(spool_bytes)
  echo "   the device's spool grew from $before to $after bytes;" \
    "its rsyslogd resident: $(awk '/^VmRSS/ {print $2, $3}' "/proc/$device_pid/status")"
  [ "$after" -gt "$before" ] || fail "the device's queue did not hold the lines"
  start_collector
  echo "== collector restarted"
fi

status=0
wait "$writers_pid" || status=$?
writers_pid=
[ "$status" -eq 0 ] || fail "the writers exited with $status"
rotations=$(grep -c '^File renamed successfully\.$' "$work/rotations.txt" || true)
late=$(sed -n 's/^late [0-9]* pid [0-9]* lines \([0-9]*\)$/\1/p' "$work/writers.txt")
echo "== writers done: $rotations rotations, $late late lines; waiting for the collector"
# At the default length, about 11 rotations (a line is about 160 bytes).
min_rotations=$((10 * lines / 9000))
[ "$rotations" -ge "$min_rotations" ] || fail "only $rotations rotations"
[ "$late" = "$rotations" ] || fail "the late writer saw $late of $rotations rotations"

# Done once every line is in and nothing more arrived for 1.6 s, longer than
# imfile's polling interval (more would be duplicates, or resent after the
# collector's restart, which also counts here), or once nothing arrived for
# 10 s.
expected=$((total + 11 + forged_records + late))
last=-1
quiet=0
done_at=$(date +%s.%N)
while :; do
  now=$(count_lines "$collected")
  if [ "$now" -eq "$last" ]; then
    quiet=$((quiet + 1))
  else
    quiet=0
    last=$now
    arrived_at=$(date +%s.%N)
  fi
  if [ "$now" -ge "$expected" ] && [ "$quiet" -ge 8 ]; then break; fi
  [ "$quiet" -ge 50 ] && break
  sleep 0.2
done
echo "== the collector caught up $(awk "BEGIN {t = $arrived_at - $done_at; printf \"%.1f\", (t > 0 ? t : 0)}") s after the writers finished"

cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($14 + $15) / hz}' "/proc/$1/stat"; }
echo "   CPU time of the device's rsyslogd: $(cpu_seconds "$device_pid") s," \
  "of the collector's (since its last start): $(cpu_seconds "$collector_pid") s"
stop "$device_pid"
device_pid=
stop "$collector_pid"
collector_pid=
python3 "$check" collected "$collected" "$work/writers.txt" "$processes" "$threads" "$lines" \
  ${restart_at:+"$restart_at"} || fail "see above"

# Each generation left its read position behind; aged by an hour, all but
# those of the log file and its backup go.
state_inodes() {
  find "$work/device" -name 'imfile-state:*' -printf '%f\n' | cut -d: -f2 | sort -u | tr '\n' ' '
}
kept=$(find "$work/device" -name 'imfile-state:*' | wc -l)
touch -d '1 hour ago' "$work"/device/imfile-state:*
"$confs/prune-state.sh" "$work/device" "$log"
live=$(stat -c %i "$log" "$log.1" | sort -u | tr '\n' ' ')
[ "$(state_inodes)" = "$live" ] ||
  fail "prune-state.sh left the positions of inodes $(state_inodes), not those of $live"
echo "prune-state.sh: $kept read positions, 2 left (the log file's and its backup's)"
echo "test-shipping: passed"
