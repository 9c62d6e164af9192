#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the operating examples of examples/operating:
#   - the BusyBox init script passes sh -n (and busybox sh -n where BusyBox
#     runs; not counted as missing), and, run with the example client as its daemon, starts it,
#     reloads it (SIGHUP: the client applies a changed store) and stops it;
#     its status of a running, an ended and a stopped daemon; restart of a
#     daemon that takes a second to end returns once it has ended;
#   - the systemd unit passes systemd-analyze verify, with its ExecStart
#     pointed at the example client;
#   - the tmpfiles.d entry makes the store's folder under a scratch root, and
#     gives a store of an earlier version's mode (0644) and its journal mode
#     0640, their group kept.
# A check whose tool is missing is left out and named; the test then exits
# 77 (skipped) when everything else passed.
#   check_examples.sh EXAMPLES_DIR TELV_DEMO QZCFG
set -u
examples=$1 demo=$2 qzcfg=$3
work=$(mktemp -d /tmp/qzopXXXXXX)
failures=0
missing=
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
cleanup() {
  [ -f "$work/telvd.pid" ] && kill "$(cat "$work/telvd.pid")" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Waits up to 5 s for a shell condition.
wait_for() {
  tries=0
  while ! eval "$1"; do
    tries=$((tries + 1))
    [ "$tries" -ge 50 ] && return 1
    sleep 0.1
  done
}

# status_is STATUS TEXT WHEN: S50telvd status exits STATUS and prints
# "$DAEMON TEXT".
status_is() {
  got=$(sh "$examples/S50telvd" status)
  got_status=$?
  [ "$got_status" -eq "$1" ] && [ "$got" = "$DAEMON $2" ] ||
    fail "status $3: exit $got_status, '$got' (expected $1, '$DAEMON $2')"
}

echo "== init script: syntax"
sh -n "$examples/S50telvd" || fail "sh -n S50telvd"
if busybox true 2>/dev/null; then
  busybox sh -n "$examples/S50telvd" || fail "busybox sh -n S50telvd"
else
  echo "   (busybox sh -n left out: no BusyBox runs here; sh -n checked it)"
fi

echo "== init script: start, reload, stop"
if command -v start-stop-daemon >/dev/null; then
  store=$work/config.db
  log=$work/t.log
  "$qzcfg" --store "$store" init || fail "qzcfg init"
  "$qzcfg" --store "$store" log Telv level LOG_INFO console off file on name "$log" ||
    fail "qzcfg log Telv"
  export QZ_STORE="$store" DAEMON="$demo" DAEMON_ARGS=30 PIDFILE="$work/telvd.pid" \
    STORE_DIR="$work/qz"
  sh "$examples/S50telvd" start || fail "S50telvd start"
  wait_for '[ -s "$log" ]' || fail "the daemon wrote no line to $log"
  [ -d "$work/qz" ] || fail "start made no store folder"
  grep -q '  DEBUG: ' "$log" && fail "a debug line before the store asked for them"
  "$qzcfg" --store "$store" log Telv level LOG_DEBUG || fail "qzcfg log Telv level LOG_DEBUG"
  sh "$examples/S50telvd" reload || fail "S50telvd reload"
  wait_for 'grep -q "  DEBUG: " "$log"' || fail "no debug line after the reload"
  pid=$(cat "$work/telvd.pid")
  sh "$examples/S50telvd" stop || fail "S50telvd stop"
  wait_for '! kill -0 "$pid" 2>/dev/null' || fail "the daemon $pid still runs after stop"
  [ -e "$work/telvd.pid" ] && fail "stop left the pid file"
  status_is 3 "is not running" "after stop"

  echo "== init script: status, restart of a daemon slow to end"
  # A daemon that takes a second to end after SIGTERM: restart returns only
  # once it has ended, and starts the new one.
  printf '#!/bin/sh\ntrap "sleep 1; exit 0" TERM\nwhile :; do sleep 1; done\n' >"$work/slowd"
  chmod +x "$work/slowd"
  export DAEMON="$work/slowd" DAEMON_ARGS=
  sh "$examples/S50telvd" start || fail "S50telvd start (slow daemon)"
  wait_for '[ -s "$work/telvd.pid" ]' || fail "start wrote no pid file"
  old=$(cat "$work/telvd.pid")
  status_is 0 "is running (pid $old)" "after start"
  sh "$examples/S50telvd" restart || fail "S50telvd restart"
  kill -0 "$old" 2>/dev/null && fail "restart returned while the old daemon $old still ran"
  new=$(cat "$work/telvd.pid" 2>/dev/null)
  [ -n "$new" ] && [ "$new" != "$old" ] && kill -0 "$new" 2>/dev/null ||
    fail "restart started no new daemon (pid file: '$new', old $old)"
  status_is 0 "is running (pid $new)" "after restart"
  sh "$examples/S50telvd" stop || fail "S50telvd stop (slow daemon)"
  kill -0 "$new" 2>/dev/null && fail "stop returned while the daemon $new still ran"
  echo "$new" >"$work/telvd.pid"
  status_is 1 "is not running (stale pid file $work/telvd.pid)" "with a stale pid file"
  rm -f "$work/telvd.pid"
else
  missing="$missing start-stop-daemon"
fi

echo "== systemd unit"
if command -v systemd-analyze >/dev/null; then
  sed "s|^ExecStart=/usr/sbin/telvd|ExecStart=$demo|" "$examples/telvd.service" >"$work/telvd.service"
  grep -q '^ExecReload=/bin/kill -HUP \$MAINPID$' "$work/telvd.service" || fail "no ExecReload"
  systemd-analyze verify --man=no "$work/telvd.service" || fail "systemd-analyze verify telvd.service"
else
  missing="$missing systemd-analyze"
fi

echo "== tmpfiles.d entry"
if command -v systemd-tmpfiles >/dev/null; then
  systemd-tmpfiles --create --root="$work/root" "$examples/qz-store.conf" ||
    fail "systemd-tmpfiles --create qz-store.conf"
  [ "$(stat -c '%a %U' "$work/root/var/lib/qz" 2>/dev/null)" = "755 root" ] ||
    [ "$(id -u)" -ne 0 ] || fail "no folder /var/lib/qz (0755, root) under the scratch root"
  if [ "$(id -u)" -eq 0 ]; then
    old=$work/root/var/lib/qz/config.db
    "$qzcfg" --store "$old" --group 65534 init || fail "qzcfg init under the scratch root"
    : >"$old-journal"
    chmod 0644 "$old" "$old-journal"
    systemd-tmpfiles --create --root="$work/root" "$examples/qz-store.conf" ||
      fail "systemd-tmpfiles --create qz-store.conf over a store"
    for f in "$old" "$old-journal"; do
      got=$(stat -c '%a %u' "$f")
      [ "$got" = "640 0" ] || fail "$f: mode and owner $got after tmpfiles, not 640 0"
    done
    [ "$(stat -c '%g' "$old")" = 65534 ] || fail "tmpfiles changed the store's group"
  fi
else
  missing="$missing systemd-tmpfiles"
fi

[ "$failures" -eq 0 ] || exit 1
if [ -n "$missing" ]; then
  echo "not checked, for want of:$missing" >&2
  exit 77
fi
echo "the operating examples pass"
