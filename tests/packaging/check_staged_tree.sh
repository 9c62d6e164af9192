#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks a tree that a recipe-style build installed with DESTDIR (prefix
# /usr): the files, the library's SONAME and architecture, the version in
# the header and the pkg-config file, and that no file holds a path of the
# build machine.
#
#   check_staged_tree.sh STAGE standin|device VERSION BUILD_PATH...
#
# standin: the stand-in store is staged too (libqzlib, qzapi.h, qzcfg);
# device: built against the device's qzlib, of which nothing is staged.
# qzlog, with its manual and completion, is staged with either.
# Prints each difference and exits 1 if there is any.
set -eu
stage=$1 kind=$2 version=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() {
  printf 'FAIL (%s): %s\n' "$stage" "$*" >&2
  failures=$((failures + 1))
}

library_files="usr/include/dyn_log.h
usr/include/dyn_log_version.h
usr/lib/cmake/qzdynlog/qzdynlogConfig.cmake
usr/lib/cmake/qzdynlog/qzdynlogConfigVersion.cmake
usr/lib/cmake/qzdynlog/qzdynlogTargets-CONFIG.cmake
usr/lib/cmake/qzdynlog/qzdynlogTargets.cmake
usr/lib/libqzdynlog.so -> libqzdynlog.so.1
usr/lib/libqzdynlog.so.1 -> libqzdynlog.so.$version
usr/lib/libqzdynlog.so.$version
usr/lib/pkgconfig/qzdynlog.pc
usr/share/libqzdynlog/libqzdynlog.supp
usr/share/man/man3/dyn_log.3"
# qzlog needs only the library: it is staged with either store library.
qzlog_files="usr/bin/qzlog
usr/share/bash-completion/completions/qzlog
usr/share/man/man1/qzlog.1"
store_files="usr/bin/qzcfg
usr/include/qzapi.h
usr/lib/cmake/qzdynlog/qzdynlogStoreTargets-CONFIG.cmake
usr/lib/cmake/qzdynlog/qzdynlogStoreTargets.cmake
usr/lib/libqzlib.so -> libqzlib.so.1
usr/lib/libqzlib.so.1 -> libqzlib.so.1.0.0
usr/lib/libqzlib.so.1.0.0
usr/share/bash-completion/completions/qzcfg
usr/share/man/man1/qzcfg.1"
case $kind in
  standin) expected=$(printf '%s\n%s\n%s\n' "$library_files" "$qzlog_files" "$store_files" |
    LC_ALL=C sort) ;;
  device) expected=$(printf '%s\n%s\n' "$library_files" "$qzlog_files" | LC_ALL=C sort) ;;
  *) echo "usage: $0 STAGE standin|device VERSION BUILD_PATH..." >&2; exit 2 ;;
esac
# The build type names the targets' per-configuration files: CONFIG here.
got=$(cd "$stage" && find . ! -type d \( -type l -printf '%P -> %l\n' -o -printf '%P\n' \) |
  sed 's/Targets-[a-z]*\.cmake$/Targets-CONFIG.cmake/' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "staged files differ" "expected:" "$expected" "got:" "$got"

library=$stage/usr/lib/libqzdynlog.so.$version
if [ -f "$library" ]; then
  readelf -h "$library" | grep -q 'Machine: *ARM$' || fail "$library is not an ARM library"
  dynamic=$(readelf -d "$library")
  printf '%s\n' "$dynamic" | grep -q '(SONAME).*\[libqzdynlog\.so\.1\]$' || fail "SONAME of $library"
  printf '%s\n' "$dynamic" | grep -q '(NEEDED).*\[libqzlib\.so\.1\]$' ||
    fail "$library does not link libqzlib.so.1"
fi
grep -qx "#define DYNLOG_VERSION_STRING \"$version\"" "$stage/usr/include/dyn_log_version.h" ||
  fail "dyn_log_version.h does not give version $version"
pc=$stage/usr/lib/pkgconfig/qzdynlog.pc
grep -qx 'prefix=${pcfiledir}/../..' "$pc" && grep -qx "Version: $version" "$pc" ||
  fail "qzdynlog.pc: prefix /usr found from its own folder, version $version: $(cat "$pc")"
sh "$here/../install/check_no_build_paths.sh" "$stage" "$@" || fail "build machine paths"
[ "$failures" -eq 0 ]
