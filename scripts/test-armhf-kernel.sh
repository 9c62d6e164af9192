#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the armhf test programs on Debian's own 32-bit ARM kernel, booted
# under qemu-system-arm (-M virt -cpu cortex-a15), instead of on the build
# machine's kernel through qemu-arm: the ARMv7 multiplatform kernel
# (linux-image-armmp) runs every test program CTest lists, then the
# PREEMPT_RT kernel (linux-image-rt-armmp) runs the real-time lock tests
# again. Each test runs as CTest would run it (arguments, working folder,
# environment, timeout, skip and pass rules; the build's ARM programs and the
# source tree's files at their own paths), as root, with a second user
# (65534), /tmp a sticky tmpfs and the kernel's own tmpfs for the full-disk
# tests, with the kernel's protection of links in shared folders on
# (fs.protected_symlinks and fs.protected_hardlinks 1); the shared-folder
# tests among them then run a second time with both 0, where only the
# library's own checks stop another user's links (fs.protected_regular and
# fs.protected_fifos are left as the kernel boots, and printed); last, the
# tests of times past 2038 run again with the guest's clock set to
# 2040-01-01 (the lock's priority inheritance, a line's stamp, rotation, the
# store). Prints "kernel: N passed, N failed, N skipped (SETTINGS)" for each
# pass of each kernel and exits non-zero when a test of any pass fails or a
# guest does not finish.
#
#   scripts/test-armhf-kernel.sh [-R PATTERN | other ctest selection arguments]
#
# The arguments select the tests of a kernel named without a pattern.
#   DYNLOG_ARMHF_BUILD_DIR  the armhf build (default: build-armhf in the
#                           checkout, as scripts/test-armhf.sh builds it)
#   DYNLOG_ARMHF_KERNELS    the kernels, FLAVOUR[:PATTERN] each (default:
#                           "armmp rt-armmp:OutputLock"): the tests whose
#                           names match PATTERN, or all
#   DYNLOG_ARMHF_LINK_TESTS the tests a kernel runs a second time, with the
#                           link protections off: those of its tests whose
#                           names match this pattern (default:
#                           "^(PlantedFile|SharedFolderAttack|StickyLink|BlockDevice|NoStatx)\.",
#                           the tests of shared folders)
#   DYNLOG_ARMHF_CLOCK_TESTS the tests a kernel runs a third time, with its
#                           clock at 2040-01-01 00:00:00 UTC: those of its
#                           tests whose names match this pattern (default:
#                           the lock's timed waits and priority inheritance,
#                           a line's stamp, a rotation, a store opened and a
#                           module applied from it; empty: no such pass)
#   DYNLOG_GUEST_CPUS       processors of the guest (default: 2)
#   DYNLOG_JOBS             parallel build jobs (default: nproc, at most 8)
#   DYNLOG_SKIP_DEPS=1      do not check the Debian packages first
#   DYNLOG_TEST_SCALE       the tests' load factor (default: 0.2: the guest
#                           is a whole emulated system, far slower than
#                           user-mode emulation)
# The kernels are downloaded once into <build>/armhf-kernel/; nothing is
# installed on the build machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
here=$root/scripts/armhf-kernel
build=${DYNLOG_ARMHF_BUILD_DIR:-$root/build-armhf}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi
read -r -a kernels <<<"${DYNLOG_ARMHF_KERNELS:-armmp rt-armmp:OutputLock}"
cpus=${DYNLOG_GUEST_CPUS:-2}
link_tests=${DYNLOG_ARMHF_LINK_TESTS:-'^(PlantedFile|SharedFolderAttack|StickyLink|BlockDevice|NoStatx)\.'}
clock_tests=${DYNLOG_ARMHF_CLOCK_TESTS-'^(OutputLockTimeouts\.|OutputLockOnOneCpu\.AHighPriority|MessageOutput\.TheTimestampFollowsTheClock$|Rotation\.ExactlyTheLimitStaysAndTheNextMessageRotates$|SharedRotation\.OneRotationKeepsEveryLineOnceAndInOrder$|OpenTest\.NamedStoreIsOpened$|ConfigApply\.TypicalRoad$)'}
export DYNLOG_TEST_SCALE=${DYNLOG_TEST_SCALE:-0.2}
# shellcheck source=armhf-kernel/kernel.sh
. "$here/kernel.sh"

if [ "${DYNLOG_SKIP_DEPS:-0}" != 1 ]; then "$root/scripts/install-deps.sh" armhf armhf-kernel; fi

cmake -S "$root" --preset armhf -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

work=$build/armhf-kernel
mkdir -p "$work"
guest=$work/root
rm -rf "$guest"
make_root "$guest"
mkdir -p "$guest/guest"
cp "$here/init.sh" "$guest/init"
# Sets the guest's clock past 2038 for the last pass.
arm-linux-gnueabihf-gcc -std=c99 -D_POSIX_C_SOURCE=200809L -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 \
  -O2 -Wall -Wextra -Werror -Wformat=2 -o "$guest/guest-tools/set-clock" "$here/set-clock.c"
add_busybox "$guest" "$work"
add_sqlite_shell "$guest" "$work"
# Every ARM program and library of the build, at its own path: the tests
# start some of them (qzcfg, a copy of themselves), and find the library
# through their run paths.
mapfile -t arm_files < <(find "$build" -path "$work" -prune -o -name CMakeFiles -prune -o \
  \( -type f -o -type l \) -perm -u+r -print | while read -r f; do
    arm-linux-gnueabihf-readelf -h "$f" 2>/dev/null | grep -q 'Machine:.*ARM' && echo "$f"
  done)
add_programs "$guest" "${arm_files[@]}"
# The source tree's files at their own paths too: tests read some of them
# (a document's pattern, say) by the paths they were built with.
mkdir -p "$guest$root"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z | tar -C "$root" --null -T - -cf - | tar -C "$guest$root" -xf -
else
  tar -C "$root" --exclude='./build*' -cf - . | tar -C "$guest$root" -xf -
fi

verdict=0
for entry in "${kernels[@]}"; do
  flavour=${entry%%:*}
  pattern=
  if [ "$entry" != "$flavour" ]; then pattern=${entry#*:}; fi
  selection=("$@")
  if [ -n "$pattern" ]; then selection=(-R "$pattern"); fi
  ctest --test-dir "$build" --show-only=json-v1 "${selection[@]}" >"$work/tests.json"
  python3 "$here/guest_tests.py" "$work/tests.json" "$build/qemu-arm-run" 300 \
    "$guest/guest/run-list" "$link_tests" "$clock_tests" | sed 's/^/armhf-kernel: /'
  # One pass with the link protections on; a second one, of the
  # shared-folder tests only, with them off when there are such tests; a
  # third, of the tests of times past 2038, with the clock at 2040.
  passes=1
  again=$(cat "$guest"/guest/run-list-links "$guest"/guest/run-list-links-alone | wc -l)
  if [ "$again" -gt 0 ]; then passes=$((passes + 1)); fi
  later=$(cat "$guest"/guest/run-list-2040 "$guest"/guest/run-list-2040-alone | wc -l)
  if [ "$later" -gt 0 ]; then passes=$((passes + 1)); fi
  fetch_kernel "$flavour" "$work"
  make_initramfs "$guest" "$work/initramfs-$flavour.cpio"
  echo "armhf-kernel: booting $kernel_release with" \
    "$(cat "$guest"/guest/run-list "$guest"/guest/run-list-alone | wc -l) tests" \
    "and $again again with the link protections off and $later with the clock at 2040" \
    "on $cpus processors"
  start=$SECONDS
  log=$work/console-$flavour.log
  status=0
  # A guest that hangs is stopped well after its slowest test's timeout.
  guest_timeout=1800 guest_echo=1 boot_kernel "$work/initramfs-$flavour.cpio" "$log" \
    -smp "$cpus" || status=$?
  closing=$(sed 's/\r$//' "$log" | grep -E '^kernel: [0-9]+ passed, [0-9]+ failed' || true)
  echo "armhf-kernel: $kernel_release finished in $((SECONDS - start)) s (qemu exit status $status)"
  if [ "$(grep -c . <<<"$closing")" != "$passes" ]; then
    echo "armhf-kernel: the guest on $kernel_release did not finish its $passes passes" >&2
    verdict=1
  elif grep -qv ' 0 failed,' <<<"$closing"; then
    verdict=1
  fi
done
exit "$verdict"
