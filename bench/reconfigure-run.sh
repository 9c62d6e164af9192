#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds libqzdynlog and bench/reconfigure_cases.cpp in Release mode
# (build-bench-release/, as bench/run.sh), runs what one reconfiguration
# costs a client (5 repetitions, medians) and prints the machine and one
# Markdown table. Extra arguments go to the benchmark binary.
#
#   bench/reconfigure-run.sh [--write-results]
#
#   --write-results  also write the output to bench/reconfigure-results.md,
#                    from which scripts/doc_figures.py makes the table of
#                    bench/README.md
#   DYNLOG_BENCH_NOTE  words added to the machine line (what else ran on it, say)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
# shellcheck source=bench/run_common.sh
. "$here/run_common.sh"
results=/dev/null
if [ "${1:-}" = --write-results ]; then
  results=$here/reconfigure-results.md
  shift
fi

build_bench dynlog_bench_reconfigure

out=$(mktemp -d /tmp/dlcXXXXXX)
trap 'rm -rf "$out"' EXIT
"$build/bench/dynlog_bench_reconfigure" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$out/bench.json" \
  --benchmark_out_format=json "$@" >"$out/console.txt" 2>"$out/stderr.txt" ||
  { cat "$out/stderr.txt" "$out/console.txt" >&2; exit 1; }

{
  machine_line
  echo
  python3 - "$out/bench.json" <<'PY'
import json
import sys

LABELS = {"BM_apply": '`set_log_level(true, "Telv", ...)` through the open connection',
          "BM_reopen_and_apply": "`dynlog_lib_uninit`, `dynlog_lib_init`, `set_log_level`"}
SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
with open(sys.argv[1], encoding="utf-8") as f:
    runs = json.load(f)["benchmarks"]
print("| case | time per call (median of 5) |")
print("|---|---|")
for run in runs:
    if run.get("aggregate_name") != "median":
        continue
    name = run["run_name"]
    ms = run["real_time"] * SCALE[run["time_unit"]]
    print(f"| {LABELS.get(name, name)} | {ms:.3f} ms |")
PY
} | tee "$results"
