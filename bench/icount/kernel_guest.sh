#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The first process of the guest that counts the cost of a message on the
# ARM kernel (bench/icount/kernel-run.sh): /tmp a sticky tmpfs with root's
# folder /tmp/icount, /var/log an ordinary tmpfs folder, then each line of
# /guest/cases
#   ROW CLIENT CASE MESSAGES FOLDER CONSOLE
# run as "CLIENT CASE MESSAGES FOLDER" (CLIENT its path) with its console on
# /dev/null or an unread pipe, printing "icount-row: ROW CASE" and the
# client's "icount-kernel: MESSAGES NANOSECONDS".
/bin/busybox mkdir -p /proc /dev /tmp /sbin /usr/bin /usr/sbin /var/log
/bin/busybox --install -s
mount -t proc proc /proc
mount -t devtmpfs devtmpfs /dev
/guest-tools/mount-sticky-tmp
mkdir -m 0755 /tmp/icount
mount -t tmpfs -o mode=0755 log /var/log
mkdir -p /var/log/icount
echo "guest: $(uname -r)"
while read -r row client case messages folder console; do
  rm -f "$folder/i.log" "$folder/i.log.1"
  echo "icount-row: $row $case"
  ICOUNT_CONSOLE=$console "$client" "$case" "$messages" "$folder" 2>/dev/null ||
    echo "icount-failed: $row $case"
done </guest/cases
echo "icount-done"
poweroff -f
