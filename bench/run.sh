#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds libqzdynlog and its benchmark in Release mode (build-bench-release/),
# runs every case beside its floor, counts the system calls of a file message,
# and prints one Markdown table. Extra arguments go to the benchmark binary.
#
#   bench/run.sh [--benchmark_min_time=1 ...]
#
#   DYNLOG_BENCH_RESULTS=bench/results.md  also write the output there, from
#       which scripts/doc_figures.py makes the table of bench/README.md
#   DYNLOG_BENCH_NOTE  words added to the machine line (what else ran on it, say)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=bench/run_common.sh
. "$here/run_common.sh"

build_bench dynlog_bench dynlog_syscall_client

out=$(mktemp -d /tmp/dlrXXXXXX)
trap 'rm -rf "$out"' EXIT

# Five repetitions, interleaved at random so that a case and its floor see
# the same background load; the table takes each one's median.
"$build/bench/dynlog_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.5 \
  --benchmark_out="$out/bench.json" --benchmark_out_format=json "$@" >"$out/console.txt" \
  2>"$out/stderr.txt" || { cat "$out/stderr.txt" "$out/console.txt" >&2; exit 1; }
# Where the log file is: an ordinary folder, /tmp itself, a folder below it.
places=(ordinary tmp below-tmp)
counts=()
for place in "${places[@]}"; do
  counts+=("$out/syscalls-$place.txt")
  "$here/syscalls.sh" "$build/bench/dynlog_syscall_client" 1000 "$place" >"${counts[-1]}"
done

{
  machine_line
  echo
  python3 "$here/report_table.py" "$out/bench.json" "${counts[@]}"
  for place in "${places[@]}"; do
    echo
    echo "System calls per file message ($place, bench/syscalls.sh):"
    cat "$out/syscalls-$place.txt"
  done
} | tee "${DYNLOG_BENCH_RESULTS:-/dev/null}"
