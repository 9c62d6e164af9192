#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a power cut keeps of a log file. Boots Debian's ARMv7 kernel
# (linux-image-armmp) under qemu-system-arm with a virtio disk formatted ext4
# with default options; a client logs numbered lines through the library to
# a file there, one every 5 ms (every 60th an ERROR line, the others INFO),
# and prints on the console each line log_printf returned from. After
# DYNLOG_POWER_CUT_SECONDS (default 12) of logging, qemu is killed (SIGKILL):
# the guest's page cache is gone, the image keeps what the guest had written
# to its disk. The journal is then replayed on the host (e2fsck -fy) and the
# file read out of the image (debugfs), with no mount. Run twice: as the
# library behaves by default, and with DYNLOG_SYNC_LEVEL=LOG_ERROR; prints
#   power cut (<how>): N lines written, M survived, last survivor T ms before the cut
# for each, and fails when, with the opt-in, an ERROR line that log_printf
# returned from is missing (or the guest did not log at all).
#
#   DYNLOG_ARMHF_BUILD_DIR    the armhf build (default: build-armhf in the checkout)
#   DYNLOG_POWER_CUT_SECONDS  seconds of logging before the cut (default 12)
#   DYNLOG_JOBS               parallel build jobs (default: nproc, at most 8)
#   DYNLOG_SKIP_DEPS=1        do not check the Debian packages first
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_ARMHF_BUILD_DIR:-$root/build-armhf}
seconds=${DYNLOG_POWER_CUT_SECONDS:-12}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi
# shellcheck source=armhf-kernel/kernel.sh
. "$root/scripts/armhf-kernel/kernel.sh"

if [ "${DYNLOG_SKIP_DEPS:-0}" != 1 ]; then "$root/scripts/install-deps.sh" armhf armhf-kernel; fi

cmake -S "$root" --preset armhf -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target power_cut_client >/dev/null

# The kernel and busybox are shared with scripts/test-armhf-kernel.sh.
cache=$build/armhf-kernel
# Inside the kernel cache, which scripts/test-armhf-kernel.sh leaves out of
# its guest.
work=$cache/power-cut
mkdir -p "$cache"
rm -rf "$work"
mkdir -p "$work"
fetch_kernel armmp "$cache"
guest=$work/root
make_root "$guest"
mkdir -p "$guest/guest"
cp "$root/scripts/power-cut/init.sh" "$guest/init"
add_busybox "$guest" "$cache"
# The client at its own path, with the library its run path leads to.
client=$build/tests/power_cut/power_cut_client
add_programs "$guest" "$client"
# Only the modules the disk and ext4 need (the whole folder would not fit
# the guest's memory).
modules=$(dirname "$(dirname "$kernel_image")")/lib/modules/$kernel_release
cp "$root/scripts/power-cut/modules" "$guest/guest/modules"
while read -r m; do
  mkdir -p "$(dirname "$guest/lib/modules/$kernel_release/kernel/$m")"
  cp "$modules/kernel/$m.ko" "$guest/lib/modules/$kernel_release/kernel/$m.ko"
done <"$guest/guest/modules"

verdict=0
# cut ENVIRONMENT HOW: one boot, one cut, one line of figures.
cut() {
  local environment=$1 how=$2 image=$work/disk.img console=$work/console-$2.log
  rm -f "$image"
  truncate -s 64M "$image"
  mkfs.ext4 -q -F "$image"
  printf '%s\nclient=%s\n' "$environment" "$client" >"$guest/guest/environment"
  make_initramfs "$guest" "$work/initramfs.cpio"
  qemu-system-arm -M virt -cpu cortex-a15 -m 512 -nographic -no-reboot -nic none \
    -kernel "$kernel_image" -initrd "$work/initramfs.cpio" \
    -append "console=ttyAMA0 panic=-1 quiet" \
    -drive "file=$image,format=raw,if=none,id=disk" -device virtio-blk-device,drive=disk \
    </dev/null >"$console" 2>&1 &
  local qemu=$! waited=0
  until grep -q '^power-cut guest: .*logging' "$console"; do
    if ! kill -0 "$qemu" 2>/dev/null || [ "$waited" -ge 600 ]; then
      kill -KILL "$qemu" 2>/dev/null || true
      wait "$qemu" 2>/dev/null || true
      echo "power cut ($how): the guest did not start logging" >&2
      tail -n 20 "$console" >&2
      verdict=1
      return
    fi
    sleep 0.5
    waited=$((waited + 1))
  done
  sleep "$seconds"
  kill -KILL "$qemu"
  wait "$qemu" 2>/dev/null || true
  # The journal replayed, then the file read out of the image.
  e2fsck -fy "$image" >"$work/e2fsck-$how.log" 2>&1 || true
  debugfs -R "dump /power.log $work/power-$how.log" "$image" >/dev/null 2>&1 || true
  python3 "$root/scripts/power-cut/survivors.py" "$how" "$console" "$work/power-$how.log" \
    "$([ "$how" = default ] && echo any || echo errors)" || verdict=1
}
cut "unset DYNLOG_SYNC_LEVEL" default
cut "export DYNLOG_SYNC_LEVEL=LOG_ERROR" DYNLOG_SYNC_LEVEL=LOG_ERROR
exit "$verdict"
