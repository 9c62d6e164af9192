#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs libqzdynlog (with the stand-in store) into a scratch prefix and
# uses it the way client teams do:
#
#   1. configure and build (Release, no tests) in build-install-test/,
#      cmake --install into a temporary prefix, check the installed tree,
#      that no installed file holds the source or build folder, and the
#      version qzcfg and pkg-config give;
#   2. move the installed tree to another folder (nothing in it names its
#      prefix: the pkg-config file and the CMake package find it from their
#      own folders); everything below uses it there;
#   3. create a store with the installed qzcfg and give modules Mov and Kel
#      a configuration (threshold warning, console and file on);
#   4. build the C client of tests/install through pkg-config (its Makefile)
#      and the C++ client through find_package(qzdynlog CONFIG REQUIRED),
#      both with -Wall -Wextra -Werror, run them against the installed
#      libraries and check the console bytes and the log file line of each.
#
# The Debian packages are scripts/test-packages.sh's.
#
#   scripts/test-install.sh [extra cmake configure arguments]
#
# The checks expect the stand-in store (no DYNLOG_DEVICE_QZLIB_PREFIX).
#
# Environment: DYNLOG_INSTALL_TEST_BUILD (build folder), JOBS (build jobs,
# default 2), CC (C compiler of the C client, default cc).
# Exit status 0 when every check passes, 1 otherwise.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_INSTALL_TEST_BUILD:-$root/build-install-test}
version=$(sed -n 's/^project(qzdynlog VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
checks=$root/tests/install
jobs=${JOBS:-2}
# Short scratch path: log file names must fit in 31 characters.
work=$(mktemp -d /tmp/qzi.XXXXXX)
prefix=$work/prefix
trap 'rm -rf "$work"' EXIT

. "$checks/failures.sh"
step() { printf '== %s\n' "$*"; }

step "configure and build in $build"
cmake -S "$root" --preset install -B "$build" "$@" >"$work/configure.log" || {
  cat "$work/configure.log"
  exit 1
}
cmake --build "$build" -j "$jobs" >"$work/build.log" || {
  cat "$work/build.log"
  exit 1
}

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log"
  exit 1
}
expect_listing "installed tree" "bin/qzcfg
bin/qzlog
include/dyn_log.h
include/dyn_log_version.h
include/qzapi.h
lib/cmake/qzdynlog/qzdynlogConfig.cmake
lib/cmake/qzdynlog/qzdynlogConfigVersion.cmake
lib/cmake/qzdynlog/qzdynlogStoreTargets-release.cmake
lib/cmake/qzdynlog/qzdynlogStoreTargets.cmake
lib/cmake/qzdynlog/qzdynlogTargets-release.cmake
lib/cmake/qzdynlog/qzdynlogTargets.cmake
lib/libqzdynlog.so -> libqzdynlog.so.1
lib/libqzdynlog.so.1 -> libqzdynlog.so.$version
lib/libqzdynlog.so.$version
lib/libqzlib.so -> libqzlib.so.1
lib/libqzlib.so.1 -> libqzlib.so.1.0.0
lib/libqzlib.so.1.0.0
lib/pkgconfig/qzdynlog.pc
share/bash-completion/completions/qzcfg
share/bash-completion/completions/qzlog
share/libqzdynlog/libqzdynlog.supp
share/man/man1/qzcfg.1
share/man/man1/qzlog.1
share/man/man3/dyn_log.3" "$(cd "$prefix" &&
  find . ! -type d \( -type l -printf '%P -> %l\n' -o -printf '%P\n' \) | LC_ALL=C sort)"
sh "$checks/check_no_build_paths.sh" "$prefix" "$root" "$build" ||
  fail "installed files hold a build machine path"
[ "$("$prefix/bin/qzcfg" --version)" = "qzcfg $version" ] || fail "qzcfg --version"
# The installed qzlog loads the installed library, which names its version.
[ "$("$prefix/bin/qzlog" --version)" = "qzlog $version
libqzdynlog $version ($(realpath "$prefix/lib/libqzdynlog.so.$version"))" ] ||
  fail "qzlog --version" "$("$prefix/bin/qzlog" --version)"

step "move the installed tree to $work/moved"
mv "$prefix" "$work/moved"
prefix=$work/moved

step "store for modules Mov and Kel"
store=$work/store.db
sh "$checks/seed_store.sh" "$store" "$work" "$prefix/bin/qzcfg"

step "C client through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion qzdynlog)" = "$version" ] || fail "pkg-config version of qzdynlog"
for dir in libdir:lib includedir:include; do
  [ "$(readlink -m "$(pkg-config --variable="${dir%%:*}" qzdynlog)")" = "$prefix/${dir#*:}" ] ||
    fail "pkg-config ${dir%%:*} of qzdynlog is not in the moved tree: $(pkg-config --variable="${dir%%:*}" qzdynlog)"
done
make -s -C "$work" -f "$checks/c_client/Makefile" CC="${CC:-cc}"

step "C++ client through find_package(qzdynlog CONFIG REQUIRED)"
cmake -S "$root/tests/install/cxx_client" -B "$work/cxx-build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/cxx-configure.log" || {
  cat "$work/cxx-configure.log"
  exit 1
}
cmake --build "$work/cxx-build" >"$work/cxx-build.log" || {
  cat "$work/cxx-build.log"
  exit 1
}

# run_client <program> <module> <console line>: see tests/install/run_client.sh.
run_client() {
  step "run $(basename "$1")"
  QZ_STORE=$store LD_LIBRARY_PATH=$prefix/lib sh "$checks/run_client.sh" "$work" "$2" "$3" "$1" ||
    fail "$1 against the installed libraries"
}
run_client "$work/install_client_c" Mov "install_client.c: 7: WARNING: installed C client"
run_client "$work/cxx-build/install_client_cxx" Kel \
  "install_client.cpp: 9: WARNING: installed C++ client"

# The C client again under valgrind's memcheck with the installed suppression
# file, as the README says to run a daemon: no error, and the same output.
step "run install_client_c under memcheck"
if command -v valgrind >/dev/null; then
  rm -f "$work/Mov.log"
  QZ_STORE=$store LD_LIBRARY_PATH=$prefix/lib sh "$checks/run_client.sh" "$work" Mov \
    "install_client.c: 7: WARNING: installed C client" \
    valgrind --tool=memcheck -q --error-exitcode=99 \
    --suppressions="$prefix/share/libqzdynlog/libqzdynlog.supp" "$work/install_client_c" ||
    fail "install_client_c under memcheck with the installed suppressions"
else
  fail "valgrind is not installed (scripts/install-deps.sh native)"
fi

if [ "$failures" -ne 0 ]; then
  echo "test-install: $failures check(s) failed" >&2
  exit 1
fi
echo "test-install: all checks passed"
