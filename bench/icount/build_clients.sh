# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Builds libqzdynlog and the instruction-count clients for armhf, Release,
# with -fstack-usage and -fcallgraph-info for the stack use (sourced by
# run.sh and kernel-run.sh, which share the build). Sets here, root, build
# (DYNLOG_ICOUNT_BUILD_DIR, default build-armhf-icount) and jobs
# (DYNLOG_JOBS, default nproc, at most 4).
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${DYNLOG_ICOUNT_BUILD_DIR:-$root/build-armhf-icount}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 4 ]; then jobs=4; fi

cmake -S "$root" --preset icount -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
