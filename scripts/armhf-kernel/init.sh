#!/bin/busybox sh
# SPDX-License-Identifier: MIT
# The first process of the guest that runs the test programs on the ARM
# kernel: mounts what a device has (proc, sysfs, devtmpfs, devpts for its
# terminals, /tmp as a sticky tmpfs, a small tmpfs that fills up), adds a second user (65534), runs
# every line of /guest/run-list (one worker per processor, each taking the
# next test not yet taken), prints "N passed, N failed" and powers off.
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

start=$(date +%s)
workers=$(nproc)
total=$(cat /guest/run-list /guest/run-list-alone | wc -l)
echo "guest: $(uname -r), $workers processors, $total tests"
touch /run/verdicts /run/skips
worker=0
while [ "$worker" -lt "$workers" ]; do
  (
    n=0
    while IFS= read -r line; do
      # The first worker to make a test's claim folder runs it.
      if mkdir "/run/claim.$n" 2>/dev/null; then eval "$line"; fi
      n=$((n + 1))
    done </guest/run-list
    touch "/run/done.$worker"
  ) &
  worker=$((worker + 1))
done
# A line of progress every half minute while the workers run.
running() {
  set -- /run/done.*
  [ -e "$1" ] || return 0
  [ "$#" -lt "$workers" ]
}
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
done </guest/run-list-alone
cat /run/failed.* 2>/dev/null
cat /run/skips
passed=$(grep -c '^passed ' /run/verdicts)
failed=$(grep -c '^failed ' /run/verdicts)
skipped=$(grep -c '^skipped ' /run/verdicts)
grep '^failed ' /run/verdicts
echo "guest: ran in $(($(date +%s) - start)) s"
echo "kernel: $passed passed, $failed failed, $skipped skipped"
sync
poweroff -f
