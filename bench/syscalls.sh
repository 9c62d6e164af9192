#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the system calls of one file message: runs the syscall client under
# `strace -f -c` once with 1 message and once with 1 + N, and prints the
# difference per message, by name (the first message's one-time work, like
# reading /etc/localtime, cancels out).
#
#   bench/syscalls.sh <path to dynlog_syscall_client> [N]
set -euo pipefail

client=${1:?usage: $0 <dynlog_syscall_client> [messages]}
messages=${2:-1000}
command -v strace >/dev/null || { echo "syscalls.sh: strace is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/dlsXXXXXX)
trap 'rm -rf "$work"' EXIT

count_calls() {  # <messages> <summary file>
  rm -f "$work/s.log"
  strace -f -c -o "$2" "$client" "$1" "$work/s.log"
}
count_calls 1 "$work/one"
count_calls $((messages + 1)) "$work/many"

# strace's summary: "% time seconds usecs/call calls [errors] syscall".
awk -v n="$messages" '
  function take(file, into,   line, f) {
    while ((getline line < file) > 0) {
      if (split(line, f) < 5 || f[1] !~ /^[0-9.]+$/ || f[split(line, f)] == "total") continue
      into[f[split(line, f)]] += f[4]
    }
  }
  BEGIN {
    take(ARGV[1], one); take(ARGV[2], many)
    printf "%-16s %s\n", "syscall", "per message"
    for (name in many) {
      per = (many[name] - one[name]) / n
      if (per > 0.0005) { printf "%-16s %.3f\n", name, per; total += per }
    }
    printf "%-16s %.3f\n", "total", total
  }' "$work/one" "$work/many"
