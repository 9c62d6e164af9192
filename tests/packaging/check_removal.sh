#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs the stand-in build's run-time packages into a scratch root with
# dpkg --root (the machine's own packages untouched) and removes and purges
# qzdynlog-tools, as Debian's policy has it:
#
#   - a store that a user made in /var/lib/qz (qzcfg init; here a file the
#     package does not own) stays on removal and on purge, and so does the
#     folder that holds it; the package made no file of its own there
#   - without a store, removal takes /var/lib/qz away
#   - the package's programs go on removal
#
#   check_removal.sh BUILD VERSION
#
# Prints each difference and exits 1 if there is any.
set -eu
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/qzrm.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/../install/failures.sh"
. "$here/build_arch.sh"
store=$(sed -n 's/^QZLIB_DEFAULT_STORE:[A-Z]*=//p' "$build/CMakeCache.txt")
folder=${store%/*}
deb() { printf '%s/%s_%s-1_%s.deb' "$build" "$1" "$version" "$arch"; }
target=$work/root
mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
: >"$target/var/lib/dpkg/status"
: >"$target/var/lib/dpkg/available"
# The scratch root has no C library or SQLite: their dependencies are not
# checked, nor the architecture.
in_root() {
  dpkg --root="$target" --force-depends --force-architecture "$@" >"$work/dpkg.log" 2>&1 ||
    fail "dpkg $*" "$(cat "$work/dpkg.log")"
}
install_tools() {
  in_root -i "$(deb libqzlib1)" "$(deb libqzdynlog1)" "$(deb qzdynlog-tools)"
  [ -d "$target$folder" ] || fail "installing qzdynlog-tools made no $folder"
}

install_tools
echo "a user's store" >"$target$store"
in_root -r qzdynlog-tools
[ -e "$target/usr/bin/qzcfg" ] && fail "removal left /usr/bin/qzcfg"
[ "$(cat "$target$store" 2>/dev/null)" = "a user's store" ] || fail "removal took the user's $store"
in_root -P qzdynlog-tools
[ "$(cat "$target$store" 2>/dev/null)" = "a user's store" ] || fail "purge took the user's $store"

install_tools
rm -f "$target$store"
in_root -r qzdynlog-tools
[ -e "$target$folder" ] && fail "removal without a store left $folder"

[ "$failures" -eq 0 ] || {
  echo "check_removal: $failures check(s) failed ($build)" >&2
  exit 1
}
echo "check_removal: $arch qzdynlog-tools removed and purged, a user's store kept"
