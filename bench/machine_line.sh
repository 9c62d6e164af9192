# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by bench/run.sh and bench/reconfigure-run.sh. machine_line prints
# the line that heads a kept result: the CPUs (and those the run was pinned
# to), the model, the kernel, the date, the load average, and
# DYNLOG_BENCH_NOTE (what else ran on the machine, say).
machine_line() {
  local pinned=
  if [ "$(nproc)" -lt "$(nproc --all)" ]; then
    pinned=" (pinned to CPUs $(sed -n 's/^Cpus_allowed_list:\t*//p' /proc/self/status) of $(nproc --all))"
  fi
  echo "Machine: $(nproc) CPUs$pinned, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
    "Linux $(uname -r); $(date -u +%Y-%m-%d), load average $(cut -d' ' -f1 /proc/loadavg) at the end${DYNLOG_BENCH_NOTE:+; $DYNLOG_BENCH_NOTE}"
}
