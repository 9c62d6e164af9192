#!/bin/sh
# SPDX-License-Identifier: MIT
# Cross-builds the clients of tests/install for armhf against a tree staged
# with DESTDIR or unpacked from the armhf packages (SYSROOT/usr holding
# libqzdynlog, its header, pkg-config file and CMake package, and a qzlib
# with qzcfg, under lib/arm-linux-gnueabihf or lib), with the commands of
# docs/building.md as written there (read from it, the placeholders
# /path/to/sysroot and /path/to/libqzdynlog filled in), and runs them under
# qemu-arm:
#
#   cmake  the C++ client through find_package(qzdynlog), the staged tree
#          added to the find roots (-DCMAKE_FIND_ROOT_PATH=SYSROOT)
#   make   the C client through its Makefile and pkg-config, with
#          PKG_CONFIG_SYSROOT_DIR and PKG_CONFIG_LIBDIR naming the staged tree
#
#   cross_clients.sh SYSROOT WORK cmake|make...
#
# WORK is a scratch folder of the caller, with a short path (log file names
# must fit in 31 characters). Exits 1 when a client fails to build or run,
# or when docs/building.md gives no such command.
set -eu
sysroot=$1 work=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
checks=$root/tests/install
libdir=$sysroot/usr/lib/arm-linux-gnueabihf
[ -e "$libdir/libqzdynlog.so.1" ] || libdir=$sysroot/usr/lib
mkdir -p "$work"

# The staged armhf programs run under qemu-arm, their libraries found in the
# staged tree (the ARM loader and C library in the multiarch folders, "/").
arm_run=$work/arm-run
printf '#!/bin/sh\nexec qemu-arm -L / -E LD_LIBRARY_PATH="%s" "$@"\n' "$libdir" >"$arm_run"
chmod +x "$arm_run"

version=$(sed -n 's/^project(qzdynlog VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
got=$("$arm_run" "$sysroot/usr/bin/qzcfg" --version)
[ "$got" = "qzcfg $version" ] || {
  echo "the staged qzcfg --version printed '$got', expected 'qzcfg $version'" >&2
  exit 1
}
store=$work/store.db
rm -f "$store" "$work"/*.log
sh "$checks/seed_store.sh" "$store" "$work" "$arm_run" "$sysroot/usr/bin/qzcfg"

# documented FIRST_WORDS: the command of docs/building.md whose block line
# starts with FIRST_WORDS, its continued lines joined, the placeholders
# filled in.
documented() {
  command=$(awk -v start="    $1" 'index($0, start) == 1 { on = 1 }
    on { line = $0; sub(/^ +/, "", line); more = sub(/\\$/, "", line); printf "%s", line
      if (!more) exit }' "$root/docs/building.md")
  [ -n "$command" ] || {
    echo "docs/building.md gives no command starting with '$1'" >&2
    exit 1
  }
  printf '%s\n' "$command" | sed -e "s|/path/to/sysroot|$sysroot|g" -e "s|/path/to/libqzdynlog|$root|g"
}

for client in "$@"; do
  case $client in
    cmake)
      rm -rf "$work/cxx" && mkdir -p "$work/cxx" && cp -r "$checks/cxx_client" "$work/cxx/client"
      command=$(documented "cmake -S client -B client-build")
      (cd "$work/cxx" && eval "$command") >"$work/cxx-configure.log" ||
        { cat "$work/cxx-configure.log" >&2; exit 1; }
      cmake --build "$work/cxx/client-build" >"$work/cxx-build.log" ||
        { cat "$work/cxx-build.log" >&2; exit 1; }
      QZ_STORE=$store sh "$checks/run_client.sh" "$work" Kel \
        "install_client.cpp: 9: WARNING: installed C++ client" \
        "$arm_run" "$work/cxx/client-build/install_client_cxx"
      ;;
    make)
      rm -rf "$work/c" && cp -r "$checks/c_client" "$work/c"
      command=$(documented "PKG_CONFIG_SYSROOT_DIR=/path/to/sysroot")
      (cd "$work/c" && eval "$command") >"$work/c-build.log" 2>&1 ||
        { cat "$work/c-build.log" >&2; exit 1; }
      QZ_STORE=$store sh "$checks/run_client.sh" "$work" Mov \
        "install_client.c: 7: WARNING: installed C client" \
        "$arm_run" "$work/c/install_client_c"
      ;;
    *)
      echo "usage: $0 SYSROOT WORK cmake|make..." >&2
      exit 2
      ;;
  esac
done
