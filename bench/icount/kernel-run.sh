#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The cost of a message on the ARM kernel, user plus kernel instructions:
# builds the instruction-count clients for armhf (as run.sh does, in the same
# folder), boots Debian's armmp kernel under qemu-system-arm with
# -icount shift=0 on one processor, runs each case and its floor there, and
# prints one Markdown table (bench/icount/kernel_table.py).
#
#   bench/icount/kernel-run.sh [--check] [--write-budget] [--write-results]
#
#   --check         fail when a library case's ratio to its floor exceeds
#                   its budget (bench/icount/kernel-budget.txt; CI does this)
#   --write-budget  write today's ratios, plus the margin, as the budget
#   --write-results keep the table in bench/icount/kernel-results.md, from
#                   which scripts/doc_figures.py makes the documents' table
#
#   DYNLOG_ICOUNT_BUILD_DIR  build folder (default: build-armhf-icount)
#   DYNLOG_JOBS              parallel build jobs (default: nproc, at most 4)
# Needs scripts/install-deps.sh armhf-bench armhf-kernel.
set -euo pipefail

# shellcheck source=build_clients.sh
. "$(dirname "$0")/build_clients.sh"
# shellcheck source=../../scripts/armhf-kernel/kernel.sh
. "$root/scripts/armhf-kernel/kernel.sh"

work=$build/armhf-kernel
guest=$work/root
rm -rf "$guest"
make_root "$guest"
mkdir -p "$guest/guest"
cp "$here/kernel_guest.sh" "$guest/init"
add_busybox "$guest" "$work"
python3 "$here/kernel_table.py" cases "$build" >"$guest/guest/cases"
mapfile -t clients < <(awk '{print $2}' "$guest/guest/cases" | sort -u)
add_programs "$guest" "${clients[@]}"
fetch_kernel armmp "$work"
make_initramfs "$guest" "$work/initramfs.cpio"
start=$SECONDS
# One processor: with -icount the clock counts the instructions of every
# processor. A guest that hangs is stopped after 10 minutes.
guest_timeout=600 boot_kernel "$work/initramfs.cpio" "$work/console.log" -smp 1 \
  -icount shift=0,sleep=off
echo "icount-kernel: booted and ran in $((SECONDS - start)) s" >&2
exec python3 "$here/kernel_table.py" report "$work/console.log" "$@"
