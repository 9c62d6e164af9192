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
#   scripts/measure-shipping.sh [--write-results FILE]
#
#   --write-results FILE    also write the output to FILE (bench/shipping-results.md,
#                           or bench/shipping-results-2cpus.md for a run under
#                           taskset -c 0,1), from which scripts/doc_figures.py
#                           makes the tables of docs/shipping.md
#   DYNLOG_MEASURE_RATES    rates to try, lines a second (default "2000 4000 8000 12000 16000 24000")
#   DYNLOG_MEASURE_SECONDS  seconds each rate is kept up (default 30)
#   DYNLOG_MEASURE_STALLS   seconds the device's rsyslogd is held stopped (default "1 2 3 4 6 8")
#   DYNLOG_MEASURE_NOTE     words added to the machine line (what else ran on it, say)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
results=/dev/null
case "${1:-}" in
  --write-results) [ -n "${2:-}" ] || { echo "usage: $0 [--write-results FILE]" >&2; exit 2; }
    results=$2 ;;
  "") ;;
  *) echo "usage: $0 [--write-results FILE]" >&2; exit 2 ;;
esac
rates=${DYNLOG_MEASURE_RATES:-2000 4000 8000 12000 16000 24000}
seconds=${DYNLOG_MEASURE_SECONDS:-30}
stalls=${DYNLOG_MEASURE_STALLS:-1 2 3 4 6 8}
threads=8 # 4 processes x 2 threads, as test-shipping.sh runs them

"$top/scripts/install-deps.sh" native >/dev/null
run() { env DYNLOG_SKIP_DEPS=1 "$@" "$top/scripts/test-shipping.sh" 2>&1; }
field() { sed -n "s/^$1//p" <<<"$2" | head -n 1; }
# lost, duplicated, torn and resent; then the late lines lost, "L of W"
result() { field 'shipped [0-9]* lines, ' "$1" | sed 's/; late lines: .*//'; }
late() {
  field 'shipped [0-9]* lines, ' "$1" |
    sed -n 's/.*; late lines: \([0-9]*\) written into a backup after its rotation, \([0-9]*\) of them lost.*/\2 of \1/p'
}
# Thousands separated by commas in the tables, as the documents write them.
commas() { python3 -u -c 'import re, sys
for line in sys.stdin:
    if line.startswith("|"):
        line = re.sub(r"(?<![0-9.-])[0-9]{4,}(?![0-9.-])", lambda m: f"{int(m.group()):,}", line)
    sys.stdout.write(line)'; }

started=$(date +%s)
cpus=$(nproc)
all=$(nproc --all)
pinned=
[ "$cpus" -lt "$all" ] && pinned=" (pinned to CPUs $(sed -n 's/^Cpus_allowed_list:\t*//p' /proc/self/status) of $all)"
{
echo "Machine: $cpus CPUs$pinned, $(sed -n 's/^model name\t*: //p' /proc/cpuinfo | head -n 1), Linux $(uname -r)," \
  "rsyslogd $(rsyslogd -v | sed -n '1s/^rsyslogd *\([^ ,]*\).*/\1/p'); $(date -u +%Y-%m-%d)," \
  "load average $(cut -d' ' -f1 /proc/loadavg) at the start${DYNLOG_MEASURE_NOTE:+; $DYNLOG_MEASURE_NOTE}"
echo
echo "| lines/s | for | result | late lines lost | caught up | CPU of the device's rsyslogd |"
echo "|---|---|---|---|---|---|"
for rate in $rates; do
  out=$(run DYNLOG_SHIPPING_OUTAGE=0 DYNLOG_SHIPPING_RATE="$rate" \
    DYNLOG_SHIPPING_LINES=$((rate * seconds / threads)))
  echo "| $rate | $seconds s | $(result "$out") | $(late "$out") | $(field '== the collector caught up ' "$out" |
    sed 's/ after.*//') | $(field ".*CPU time of the device's rsyslogd: " "$out" | sed 's/,.*//') |"
done

echo
echo "| device's rsyslogd held stopped, at 3000 lines/s | written meanwhile | result | late lines lost |"
echo "|---|---|---|---|"
for stall in $stalls; do
  out=$(run DYNLOG_SHIPPING_OUTAGE=0 DYNLOG_SHIPPING_STALL="$stall" DYNLOG_SHIPPING_LINES=4500)
  echo "| $stall s | $(field '.*the writers wrote about ' "$out" | sed 's/ meanwhile, with/,/') | $(result "$out") | $(late "$out") |"
done

echo
echo "| collector down 10 s at 3000 lines/s | device's spool | result | late lines lost |"
echo "|---|---|---|---|"
for signal in KILL TERM; do
  out=$(run DYNLOG_SHIPPING_KILL="$signal")
  echo "| SIG$signal | $(field ".*the device's spool grew " "$out" | sed 's/;.*//') | $(result "$out") | $(late "$out") |"
done

echo
echo "Run: DYNLOG_MEASURE_RATES=\"$rates\" DYNLOG_MEASURE_SECONDS=$seconds DYNLOG_MEASURE_STALLS=\"$stalls\"" \
  "scripts/measure-shipping.sh, $(( ($(date +%s) - started + 30) / 60 )) minutes"
} | commas | tee "$results"
