#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The first process of the guest that runs the test programs on the ARM
# kernel: mounts what a device has (proc, sysfs, devtmpfs, devpts for
# its terminals, /tmp as a sticky tmpfs, a small tmpfs that fills up), adds a second user (65534) and runs
# the tests in two passes: every line of /guest/run-list (one worker per
# processor, each taking the next test not yet taken), then of
# /guest/run-list-alone one at a time, with the kernel's protection of links
# in shared folders on (fs.protected_symlinks and fs.protected_hardlinks 1,
# as Debian's kernel boots); then the shared-folder tests of
# /guest/run-list-links and run-list-links-alone again with both 0 (the
# mainline kernel's default, which a device's own kernel keeps unless its
# init sets them), where nothing but the library stands between another
# user's links and the logger; then, with the protections back on and the
# clock set to 2040-01-01 00:00:00 UTC (/guest-tools/set-clock), the tests of
# /guest/run-list-2040 and run-list-2040-alone: times past 2038-01-19 on a
# 32-bit kernel. Durations are read from /proc/uptime, which the clock's
# jump does not touch (busybox has a 32-bit time: its date cannot tell a
# time past 2038, nor its stat a file made then). Prints "kernel: N
# passed, N failed, N skipped (SETTINGS)" for each pass and powers off.
/bin/busybox mkdir -p /proc /sys /dev /tmp /run /sbin /usr/bin /usr/sbin /etc /mnt/small
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/shm /dev/pts
mount -t devpts -o ptmxmode=0666,mode=0620 devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
/guest-tools/mount-sticky-tmp
mount -t tmpfs -o mode=1777 run /run
mount -t tmpfs -o size=64k,mode=1777 small /mnt/small
echo 'root:x:0:0:root:/root:/bin/sh' >/etc/passwd
echo 'nobody:x:65534:65534:nobody:/nonexistent:/bin/false' >>/etc/passwd
printf 'root:x:0:\nnogroup:x:65534:\n' >/etc/group
export PATH=/bin:/sbin:/usr/bin:/usr/sbin HOME=/root

# run_test NAME TIMEOUT FOLDER SKIP_RE SKIP_CODE WILL_FAIL PASS_RE FAIL_RE COMMAND...
# judges the test as CTest would and appends its verdict to /run/verdicts.
run_test() {
  name=$1 limit=$2 folder=$3 skip_re=$4 skip_code=$5 will_fail=$6 pass_re=$7 fail_re=$8
  shift 8
  out=/run/out.$worker
  mkdir -p "$folder"
  (cd "$folder" && exec timeout -s KILL "$limit" "$@") </dev/null >"$out" 2>&1
  status=$?
  if [ -n "$skip_re" ] && grep -Eq "$skip_re" "$out"; then
    verdict=skipped
  elif [ -n "$skip_code" ] && [ "$status" = "$skip_code" ]; then
    verdict=skipped
  else
    ok=0
    if [ -n "$pass_re" ]; then
      grep -Eq "$pass_re" "$out" && ok=1
    elif [ "$status" = 0 ]; then
      ok=1
    fi
    if [ -n "$fail_re" ] && grep -Eq "$fail_re" "$out"; then ok=0; fi
    if [ "$will_fail" = 1 ]; then ok=$((1 - ok)); fi
    if [ "$ok" = 1 ]; then verdict=passed; else verdict=failed; fi
  fi
  echo "$verdict $name" >>/run/verdicts
  case $verdict in
    failed)
      { echo "---- $name failed (exit status $status):"; tail -n 100 "$out"; } >"/run/failed.$worker.$n" ;;
    skipped)
      reason=$(grep -A1 ': Skipped$' "$out" | tail -n 1)
      echo "skipped $name: $reason" >>/run/skips ;;
  esac
}

# link_protection VALUE sets fs.protected_symlinks and fs.protected_hardlinks
# to VALUE and prints them as set.
link_protection() {
  echo "$1" >/proc/sys/fs/protected_symlinks
  echo "$1" >/proc/sys/fs/protected_hardlinks
  echo "fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks)" \
    "fs.protected_hardlinks=$(cat /proc/sys/fs/protected_hardlinks)"
}

# run_pass LIST SETTINGS runs the lines of LIST (one worker per processor,
# each taking the next test not yet taken), then those of LIST-alone one at
# a time, prints the failed tests' output and the skips, and adds the pass's
# "kernel: ..." line to /run/closing.
run_pass() {
  list=$1 settings=$2 began=$(uptime_s)
  rm -rf /run/claim.* /run/done.* /run/failed.*
  : >/run/verdicts
  : >/run/skips
  total=$(cat "$list" "$list-alone" | wc -l)
  echo "guest: $total tests with $settings"
  worker=0
  while [ "$worker" -lt "$workers" ]; do
    (
      n=0
      while IFS= read -r line; do
        # The first worker to make a test's claim folder runs it.
        if mkdir "/run/claim.$n" 2>/dev/null; then eval "$line"; fi
        n=$((n + 1))
      done <"$list"
      touch "/run/done.$worker"
    ) &
    worker=$((worker + 1))
  done
  # A line of progress every half minute while the workers run.
  while running; do
    second=0
    while [ "$second" -lt 30 ] && running; do
      sleep 1
      second=$((second + 1))
    done
    if running; then echo "guest: $(wc -l </run/verdicts) of $total tests done"; fi
  done
  wait
  # Then, one at a time, the tests CTest runs alone.
  worker=alone
  n=0
  while IFS= read -r line; do
    eval "$line"
    n=$((n + 1))
  done <"$list-alone"
  cat /run/failed.* 2>/dev/null
  cat /run/skips
  grep '^failed ' /run/verdicts
  echo "guest: the pass with $settings ran in $(($(uptime_s) - began)) s"
  echo "kernel: $(grep -c '^passed ' /run/verdicts) passed," \
    "$(grep -c '^failed ' /run/verdicts) failed," \
    "$(grep -c '^skipped ' /run/verdicts) skipped ($settings)" >>/run/closing
}

# Whole seconds since the guest booted.
uptime_s() {
  read -r up _ </proc/uptime
  echo "${up%%.*}"
}

# Whether a worker still runs. The done files are found by a pattern, not by
# test -e: busybox's stat has a 32-bit time, and fails on a file made past
# 2038 as if it were missing.
running() {
  set -- /run/done.*
  [ "$1" != "/run/done.*" ] || return 0
  [ "$#" -lt "$workers" ]
}

start=$(uptime_s)
workers=$(nproc)
echo "guest: $(uname -r), $workers processors;" \
  "as booted fs.protected_symlinks=$(cat /proc/sys/fs/protected_symlinks)" \
  "fs.protected_hardlinks=$(cat /proc/sys/fs/protected_hardlinks)," \
  "left as they are fs.protected_regular=$(cat /proc/sys/fs/protected_regular)" \
  "fs.protected_fifos=$(cat /proc/sys/fs/protected_fifos)"
: >/run/closing
run_pass /guest/run-list "$(link_protection 1)"
if [ -s /guest/run-list-links ] || [ -s /guest/run-list-links-alone ]; then
  run_pass /guest/run-list-links "$(link_protection 0)"
fi
if [ -s /guest/run-list-2040 ] || [ -s /guest/run-list-2040-alone ]; then
  protections=$(link_protection 1)
  # 2040-01-01 00:00:00 UTC. A clock that cannot be set fails the pass.
  if clock=$(/guest-tools/set-clock 2208988800); then
    run_pass /guest/run-list-2040 "$protections, the clock at $clock"
  else
    echo "kernel: 0 passed, 1 failed, 0 skipped (the clock could not be set past 2038)" >>/run/closing
  fi
fi
echo "guest: ran in $(($(uptime_s) - start)) s"
cat /run/closing
sync
poweroff -f
