#!/bin/sh
# SPDX-License-Identifier: MIT
# Cross-builds the clients of tests/install for armhf against a tree staged
# with DESTDIR (SYSROOT/usr holding libqzdynlog, its header, pkg-config file
# and CMake package, and a qzlib with qzcfg), the ways docs/building.md gives, and
# runs them under qemu-arm:
#
#   cmake  the C++ client through find_package(qzdynlog), the staged tree
#          added to the find roots (-DCMAKE_FIND_ROOT_PATH=SYSROOT)
#   make   the C client through its Makefile and pkg-config, with
#          PKG_CONFIG_SYSROOT_DIR and PKG_CONFIG_LIBDIR naming the staged tree
#
#   cross_clients.sh SYSROOT WORK cmake|make...
#
# WORK is a scratch folder of the caller, with a short path (log file names
# must fit in 31 characters). Exits 1 when a client fails to build or run.
set -eu
sysroot=$1 work=$2
shift 2
root=$(cd "$(dirname "$0")/../.." && pwd)
checks=$root/tests/install
libdir=$sysroot/usr/lib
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

for client in "$@"; do
  case $client in
    cmake)
      cmake -S "$checks/cxx_client" -B "$work/cxx-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake" \
        -DCMAKE_FIND_ROOT_PATH="$sysroot" >"$work/cxx-configure.log" ||
        { cat "$work/cxx-configure.log" >&2; exit 1; }
      cmake --build "$work/cxx-build" >"$work/cxx-build.log" ||
        { cat "$work/cxx-build.log" >&2; exit 1; }
      QZ_STORE=$store sh "$checks/run_client.sh" "$work" Kel \
        "install_client.cpp: 9: WARNING: installed C++ client" \
        "$arm_run" "$work/cxx-build/install_client_cxx"
      ;;
    make)
      mkdir -p "$work/make-build"
      # The linker finds libqzlib.so.1, which libqzdynlog.so links, in the
      # staged tree only when told: a real sysroot is the compiler's own.
      PKG_CONFIG_SYSROOT_DIR=$sysroot PKG_CONFIG_LIBDIR=$libdir/pkgconfig \
        make -s -C "$work/make-build" -f "$checks/c_client/Makefile" \
        CC=arm-linux-gnueabihf-gcc LDFLAGS="-Wl,-rpath-link,$libdir"
      QZ_STORE=$store sh "$checks/run_client.sh" "$work" Mov \
        "install_client.c: 7: WARNING: installed C client" \
        "$arm_run" "$work/make-build/install_client_c"
      ;;
    *)
      echo "usage: $0 SYSROOT WORK cmake|make..." >&2
      exit 2
      ;;
  esac
done
