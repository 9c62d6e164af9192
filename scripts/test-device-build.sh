#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library against a qzlib found under a prefix, as a device build
# does with the device's own library: the stand-in's store components are
# installed into a temporary prefix to play the device's part. Checks that the
# library links that libqzlib.so as a separate shared library, that a
# client builds against it, and that qzlog, which needs only the library, is
# built, installed with its manual and completion, and logs through that
# qzlib.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi
work=$(mktemp -d /tmp/dldevXXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" --preset install -B "$work/store-build" >/dev/null
cmake --build "$work/store-build" -j "$jobs" --target qzlib qzcfg >/dev/null
for component in store store-development; do
  cmake --install "$work/store-build" --component "$component" --prefix "$work/device" >/dev/null
done
test -f "$work/device/include/qzapi.h"

cmake -S "$root" --preset release -B "$work/device-build" \
  -DDYNLOG_DEVICE_QZLIB_PREFIX="$work/device" >/dev/null
cmake --build "$work/device-build" -j "$jobs" >/dev/null

library=$(find "$work/device-build" -name 'libqzdynlog.so.1' | head -n 1)
readelf -d "$library" | grep -q 'NEEDED.*libqzlib\.so' || {
  echo "device build: libqzdynlog.so does not link libqzlib.so" >&2
  exit 1
}
if [ -e "$work/device-build/qzlib" ] || [ -e "$work/device-build/tools/qzcfg" ]; then
  echo "device build: the stand-in store or its tool was built" >&2
  exit 1
fi
test -x "$work/device-build/examples/telv_demo"

cmake --install "$work/device-build" --component tools --prefix "$work/tools" >/dev/null
installed=$(cd "$work/tools" && find . ! -type d | LC_ALL=C sort)
expected="./bin/qzlog
./share/bash-completion/completions/qzlog
./share/man/man1/qzlog.1"
[ "$installed" = "$expected" ] || {
  printf 'device build: component tools installs\n%s\ninstead of\n%s\n' "$installed" "$expected" >&2
  exit 1
}
# Installed beside the library, with the device's qzlib where the device
# keeps its libraries.
cmake --install "$work/device-build" --component runtime --prefix "$work/tools" >/dev/null
"$work/store-build/tools/qzcfg/qzcfg" --store "$work/config.db" init
logged=$(LD_LIBRARY_PATH=$work/device/lib QZ_STORE=$work/config.db \
  "$work/tools/bin/qzlog" -m Telv -s check.sh:1 hello 2>&1)
[ "$logged" = "check.sh: 1:    INFO: hello" ] || {
  echo "device build: qzlog logged '$logged'" >&2
  exit 1
}
echo "device build: libqzdynlog built against $work/device, telv_demo links, qzlog logs"
