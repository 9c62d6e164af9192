#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Measures shipping with scripts/test-shipping.sh and prints the tables of the
# "Measured limits" section of docs/shipping.md:
#   - sustained rates: the writers log at a steady rate for a while, with no
#     outage; what was lost, and how long after the writers stopped the
#     collector had everything;
#   - a shipper that falls behind: the device's rsyslogd held stopped for a
#     few seconds while the writers go on;
#   - the collector down for 10 s, crashed (SIGKILL) and stopped (SIGTERM).
# Not part of the test suite: it takes several minutes.
#
#   DYNLOG_MEASURE_RATES    rates to try, lines a second (default "2000 4000 8000 12000 16000 24000")
#   DYNLOG_MEASURE_SECONDS  seconds each rate is kept up (default 30)
#   DYNLOG_MEASURE_STALLS   seconds the device's rsyslogd is held stopped (default "1 2 3 4 6 8")
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rates=${DYNLOG_MEASURE_RATES:-2000 4000 8000 12000 16000 24000}
seconds=${DYNLOG_MEASURE_SECONDS:-30}
stalls=${DYNLOG_MEASURE_STALLS:-1 2 3 4 6 8}
threads=8 # 4 processes x 2 threads, as test-shipping.sh runs them

"$top/scripts/install-deps.sh" native >/dev/null
run() { env DYNLOG_SKIP_DEPS=1 "$@" "$top/scripts/test-shipping.sh" 2>&1; }
field() { sed -n "s/^$1//p" <<<"$2" | head -n 1; }
result() {
  field 'shipped [0-9]* lines, ' "$1" |
    sed 's/; late lines: \([0-9]*\) written into a backup after its rotation, \([0-9]*\) of them lost$/; late lines lost: \2 of \1/'
}

echo "$(nproc) CPUs, $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -n 1), rsyslogd $(rsyslogd -v | sed -n '1s/^rsyslogd *\([^ ,]*\).*/\1/p')"
echo
echo "| lines/s | for | result | collector caught up after the writers stopped | CPU of the device's rsyslogd |"
echo "|---|---|---|---|---|"
for rate in $rates; do
  out=$(run DYNLOG_SHIPPING_OUTAGE=0 DYNLOG_SHIPPING_RATE="$rate" \
    DYNLOG_SHIPPING_LINES=$((rate * seconds / threads)))
  echo "| $rate | $seconds s | $(result "$out") | $(field '== the collector caught up ' "$out" |
    sed 's/ after.*//') | $(field ".*CPU time of the device's rsyslogd: " "$out" | sed 's/,.*//') |"
done

echo
echo "| device's rsyslogd stopped at 3000 lines/s | written meanwhile | result |"
echo "|---|---|---|"
for stall in $stalls; do
  out=$(run DYNLOG_SHIPPING_OUTAGE=0 DYNLOG_SHIPPING_STALL="$stall" DYNLOG_SHIPPING_LINES=4500)
  echo "| $stall s | $(field '.*the writers wrote about ' "$out" | sed 's/ meanwhile//') | $(result "$out") |"
done

echo
echo "| collector down 10 s at 3000 lines/s | spool | result |"
echo "|---|---|---|"
for signal in KILL TERM; do
  out=$(run DYNLOG_SHIPPING_KILL="$signal")
  echo "| SIG$signal | $(field ".*the device's spool grew " "$out" | sed 's/;.*//') | $(result "$out") |"
done
