#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks the binary interface of the built libqzdynlog.so:
#
#   check_library_abi.sh exports <nm> <library>
#       the only defined dynamic symbols are the four entry points, each
#       versioned QZDYNLOG_1, and the version node QZDYNLOG_1 itself
#   check_library_abi.sh soname <readelf> <library>
#       the SONAME is libqzdynlog.so.1
#   check_library_abi.sh identification <readelf> <library> <version>
#       the read-only data holds "@(#)libqzdynlog <version>", as strings(1)
#       and what(1) find it
#   check_library_abi.sh store-linkage <nm> <readelf> <library>
#       libqzlib.so.1 is a NEEDED entry and the store calls (qz_init_ex,
#       qz_destroy) are imported from it, not built into the library
#
# Prints what differs and exits 1 on a mismatch; exits 2 on bad usage.
set -u

fail() {
  printf '%s\n' "$@" >&2
  exit 1
}

check_exports() {
  nm=$1 lib=$2
  expected='A QZDYNLOG_1
T dynlog_lib_init@@QZDYNLOG_1
T dynlog_lib_uninit@@QZDYNLOG_1
T log_printf@@QZDYNLOG_1
T set_log_level@@QZDYNLOG_1'
  got=$("$nm" -D --defined-only --with-symbol-versions "$lib" | awk '{ print $2, $3 }' | LC_ALL=C sort) ||
    fail "cannot read the dynamic symbols of $lib"
  [ "$got" = "$expected" ] ||
    fail "unexpected dynamic symbols in $lib" "expected:" "$expected" "got:" "$got"
}

dynamic_entries() {
  # "NEEDED libx.so.1" / "SONAME liby.so.1", one entry a line.
  "$1" -d "$2" | sed -n 's/.*(\(NEEDED\|SONAME\)).*\[\(.*\)\]$/\1 \2/p'
}

check_soname() {
  readelf=$1 lib=$2
  got=$(dynamic_entries "$readelf" "$lib" | sed -n 's/^SONAME //p')
  [ "$got" = libqzdynlog.so.1 ] || fail "SONAME of $lib is '$got', expected libqzdynlog.so.1"
}

check_store_linkage() {
  nm=$1 readelf=$2 lib=$3
  dynamic_entries "$readelf" "$lib" | grep -qx 'NEEDED libqzlib.so.1' ||
    fail "libqzlib.so.1 is not a NEEDED entry of $lib:" "$(dynamic_entries "$readelf" "$lib")"
  undefined=$("$nm" -D --undefined-only "$lib" | awk '{ print $2 }')
  for symbol in qz_init_ex qz_destroy; do
    printf '%s\n' "$undefined" | grep -qx "$symbol" ||
      fail "$symbol is not imported by $lib: the store library is not linked dynamically"
  done
}

check_identification() {
  readelf=$1 lib=$2 version=$3
  "$readelf" -p .rodata "$lib" | grep -qF "@(#)libqzdynlog $version" ||
    fail "no \"@(#)libqzdynlog $version\" in the read-only data of $lib"
}

usage() {
  echo "usage: $0 exports <nm> <lib> | soname <readelf> <lib> |" \
    "identification <readelf> <lib> <version> | store-linkage <nm> <readelf> <lib>" >&2
  exit 2
}

case ${1:-} in
  exports) [ $# -eq 3 ] || usage; check_exports "$2" "$3" ;;
  soname) [ $# -eq 3 ] || usage; check_soname "$2" "$3" ;;
  identification) [ $# -eq 4 ] || usage; check_identification "$2" "$3" "$4" ;;
  store-linkage) [ $# -eq 4 ] || usage; check_store_linkage "$2" "$3" "$4" ;;
  *) usage ;;
esac
