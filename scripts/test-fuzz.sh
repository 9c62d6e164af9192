#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer target fuzz/dynlog_fuzz with clang
# (-fsanitize=fuzzer,address,undefined; the library and the store with
# coverage and the same sanitizers) and runs it for a bounded time over a
# copy of the seed corpus fuzz/corpus. Exits non-zero on a finding (crash,
# sanitizer report, leak, hang of one input); the input that caused it is
# kept in <build>/fuzz-findings.
#
#   scripts/test-fuzz.sh [extra libFuzzer options]
#
#   DYNLOG_FUZZ_BUILD_DIR  default: build-fuzz in the checkout
#   DYNLOG_FUZZ_SECONDS    run time (default 60)
#   DYNLOG_JOBS            parallel build jobs (default: nproc, at most 8)
#
# Needs clang and its runtimes (Debian 12: apt-get install clang libclang-rt-14-dev).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${DYNLOG_FUZZ_SECONDS:-60}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi

for tool in clang clang++; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool not found; install it: apt-get install clang libclang-rt-14-dev" >&2
    exit 1
  fi
done

cmake -S "$root" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target dynlog_fuzz

work=$(mktemp -d /tmp/dynlog-fuzz.XXXXXX)
cleanup() {
  rm -rf "$work"
  # Default log names the target may leave: /tmp/dlfz*.log (see dynlog_fuzz.cpp).
  rm -f /tmp/dlfz*.log /tmp/dlfz*.log.1
}
trap cleanup EXIT
mkdir "$work/corpus" "$work/artifacts"
cp "$root"/fuzz/corpus/* "$work/corpus/"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
DYNLOG_FUZZ_DIR="$work" "$build/fuzz/dynlog_fuzz" -max_total_time="$seconds" -timeout=25 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus" || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
  mkdir -p "$build/fuzz-findings"
  cp "$work"/artifacts/* "$build/fuzz-findings/" 2>/dev/null || true
  echo "$0: finding (exit $status); inputs kept in $build/fuzz-findings:" >&2
  ls -l "$build/fuzz-findings" >&2
  exit 1
fi
echo "$0: no finding in $seconds s"
