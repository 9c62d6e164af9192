#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds libqzdynlog and the instruction-count clients for armhf
# (build-armhf-icount/, Release, with -fstack-usage and -fcallgraph-info for
# the stack use), runs every case under qemu-arm with each executed
# instruction traced, and prints one Markdown table: ARM instructions per
# message beside each case's floor, system calls, heap allocations, the
# functions the instructions go to, and the stack on the deepest message
# path. Deterministic: the same build gives the same counts on any machine.
#
#   bench/icount/run.sh [--check] [--write-budget] [--write-results] [--details] [--annotate F]
#                       [--cases a,b]
#
#   --check         run the cases of bench/icount/budget.txt only, and fail
#                   when a count exceeds its budget (CI does this)
#   --write-budget  write today's counts, plus the margin, as the budget
#   --write-results also write the output, with --details, to bench/icount/results.md,
#                   from which scripts/doc_figures.py makes the documents' tables
#   --details       list every function of every case
#   --annotate F    executions per message of each instruction of the functions
#                   named F (for tuning; offsets as objdump -d gives them)
#
#   DYNLOG_ICOUNT_BUILD_DIR  build folder (default: build-armhf-icount)
#   DYNLOG_JOBS              parallel build jobs and runs (default: nproc, at most 4)
# Needs scripts/install-deps.sh armhf; spdlog's case needs libspdlog-dev:armhf
# and the C library's function names libc6-dbg:armhf (group armhf-bench).
set -euo pipefail

# shellcheck source=build_clients.sh
. "$(dirname "$0")/build_clients.sh"

exec python3 "$here/icount.py" "$build" --jobs "$jobs" "$@"
