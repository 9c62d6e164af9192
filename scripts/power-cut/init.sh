#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The first process of the power-cut guest: loads the virtio disk's and
# ext4's modules from the kernel's own package, mounts /dev/vda (ext4, default
# options) on /disk, and runs the client with the environment in
# /guest/environment (which names the client as $client), logging to /disk/power.log until the power goes.
/bin/busybox mkdir -p /proc /sys /dev /disk /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The modules, in their order, from /guest/modules (scripts/power-cut/modules).
modules=/lib/modules/$(uname -r)/kernel
while read -r m; do
  insmod "$modules/$m.ko" || echo "power-cut guest: insmod $m failed"
done </guest/modules
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -b /dev/vda ] && break
  sleep 1
done
mount -t ext4 /dev/vda /disk || { echo "power-cut guest: no ext4 on /dev/vda"; poweroff -f; }
# The file system's state as a device's would be at boot: written out.
sync
. /guest/environment
echo "power-cut guest: $(uname -r), DYNLOG_SYNC_LEVEL=${DYNLOG_SYNC_LEVEL:-unset}, logging"
exec "$client" /disk/power.log
