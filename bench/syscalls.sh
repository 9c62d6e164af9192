#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the system calls of one file message: runs the syscall client under
# `strace -f -c` once with 1 message and once with 1 + N, and prints the
# difference per message, by name (the first message's one-time work, like
# reading /etc/localtime, cancels out).
#
#   bench/syscalls.sh <path to dynlog_syscall_client> [N] [ordinary|tmp|below-tmp]
#
# Where the log file is: ordinary (the default) a folder with no shared
# folder on its path (scratch_folder.sh); tmp directly in /tmp, as the
# default name /tmp/<exec>.log; below-tmp a folder of the user's in /tmp
# (/tmp/dlsXXXXXX/s.log).
set -euo pipefail

client=${1:?usage: $0 <dynlog_syscall_client> [messages] [ordinary|tmp|below-tmp]}
messages=${2:-1000}
where=${3:-ordinary}
command -v strace >/dev/null || { echo "syscalls.sh: strace is not installed" >&2; exit 1; }
# shellcheck source=bench/scratch_folder.sh
. "$(dirname "$0")/scratch_folder.sh"

case $where in
  ordinary) work=$(make_scratch_folder dls) ;;
  tmp | below-tmp) work=$(mktemp -d /tmp/dlsXXXXXX) ;;
  *) echo "syscalls.sh: no place '$where' (ordinary, tmp or below-tmp)" >&2; exit 2 ;;
esac
log=$work/s.log
[ "$where" != tmp ] || log=$work.log
trap 'rm -rf "$work" "$work.log" "$work.log.1"' EXIT

count_calls() {  # <messages> <summary file>
  rm -f "$log"
  strace -f -c -o "$2" "$client" "$1" "$log"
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
