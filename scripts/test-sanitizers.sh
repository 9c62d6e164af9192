#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole test suite twice, once with AddressSanitizer and
# UndefinedBehaviorSanitizer and once with ThreadSanitizer, each in a build
# folder of its own, and runs CTest in each. Exits non-zero when a build or a
# test fails (a sanitizer finding fails its test).
#
#   scripts/test-sanitizers.sh [asan|tsan ...] [-- extra ctest arguments]
#
#   DYNLOG_ASAN_BUILD_DIR  default: build-asan in the checkout
#   DYNLOG_TSAN_BUILD_DIR  default: build-tsan in the checkout
#   DYNLOG_JOBS            parallel jobs (default: nproc, at most 8)
#   CC, CXX                compilers (default: gcc, g++)
#
# The sanitizer runtimes of Debian 12's gcc 12 are in libasan8, libubsan1 and
# libtsan2, the links the compiler uses in libgcc-12-dev (a fresh machine:
# apt-get install libgcc-12-dev libasan8 libubsan1 libtsan2).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi
export CC=${CC:-gcc} CXX=${CXX:-g++}

kinds=()
ctest_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    asan | tsan) kinds+=("$1") ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "usage: $0 [asan|tsan ...] [-- ctest arguments]" >&2; exit 2 ;;
  esac
  shift
done
if [ ${#kinds[@]} -eq 0 ]; then kinds=(asan tsan); fi

# Fails early, naming the package, when a runtime is missing.
need_runtime() {
  local lib=$1 package=$2 path
  path=$("$CXX" -print-file-name="$lib")
  if [ "$path" = "$lib" ] || [ ! -e "$path" ]; then
    echo "$0: $CXX has no $lib; install it: apt-get install $package" >&2
    exit 1
  fi
}

# Halt at the first finding, with stacks; a finding in a forked child fails
# that child and so the test that checks it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# ThreadSanitizer of gcc 12 cannot map its shadow memory when the kernel
# randomises addresses with more bits than it expects; tests run without
# address randomisation then.
run_prefix=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run_prefix=(setarch "$(uname -m)" -R)
fi

failed=0
for kind in "${kinds[@]}"; do
  case "$kind" in
    asan)
      need_runtime libasan.so "libgcc-12-dev libasan8"
      need_runtime libubsan.so "libgcc-12-dev libubsan1"
      build=${DYNLOG_ASAN_BUILD_DIR:-$root/build-asan}
      ;;
    tsan)
      need_runtime libtsan.so "libgcc-12-dev libtsan2"
      build=${DYNLOG_TSAN_BUILD_DIR:-$root/build-tsan}
      ;;
  esac
  echo "== $kind: building in $build"
  cmake -S "$root" --preset "$kind" -B "$build" >/dev/null
  cmake --build "$build" -j "$jobs"
  echo "== $kind: running the tests"
  if ! "${run_prefix[@]}" ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -j "$jobs" --timeout 900 "${ctest_args[@]}"; then
    echo "== $kind: FAILED" >&2
    failed=1
  fi
done
exit $failed
