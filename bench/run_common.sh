# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What bench/run.sh and bench/reconfigure-run.sh share, sourced with $root
# set: the release build of the benchmarks and the line that heads a result.
#
# build is the benchmarks' build folder (DYNLOG_BENCH_BUILD_DIR, default
# build-bench-release/); build_bench TARGET... configures it through the
# bench preset and builds those targets, on at most 4 processors.
build=${DYNLOG_BENCH_BUILD_DIR:-$root/build-bench-release}
build_bench() {
  local jobs=$(($(nproc) < 4 ? $(nproc) : 4))
  cmake -S "$root" --preset bench -B "$build" >/dev/null
  cmake --build "$build" -j"$jobs" --target "$@" >/dev/null
}

# machine_line prints the line that heads a kept result: the CPUs (and those
# the run was pinned to), the model, the kernel, the date, the load average,
# and DYNLOG_BENCH_NOTE (what else ran on the machine, say).
machine_line() {
  local pinned=
  if [ "$(nproc)" -lt "$(nproc --all)" ]; then
    pinned=" (pinned to CPUs $(sed -n 's/^Cpus_allowed_list:\t*//p' /proc/self/status) of $(nproc --all))"
  fi
  echo "Machine: $(nproc) CPUs$pinned, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
    "Linux $(uname -r); $(date -u +%Y-%m-%d), load average $(cut -d' ' -f1 /proc/loadavg) at the end${DYNLOG_BENCH_NOTE:+; $DYNLOG_BENCH_NOTE}"
}
