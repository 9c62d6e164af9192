#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs libqzdynlog (with the stand-in store) into a scratch prefix and
# uses it the way client teams do:
#
#   1. configure and build (Release, no tests) in build-install-test/,
#      cmake --install into a temporary prefix, check the installed tree,
#      that no installed file holds the source or build folder, and the
#      version qzcfg and pkg-config give;
#   2. create a store with the installed qzcfg and give modules Mov and Kel
#      a configuration (threshold warning, console and file on);
#   3. build the C client of tests/install through pkg-config (its Makefile)
#      and the C++ client through find_package(qzdynlog CONFIG REQUIRED),
#      both with -Wall -Wextra -Werror, run them against the installed
#      libraries and check the console bytes and the log file line of each;
#   4. cpack -G DEB in the build folder and check what the three packages
#      hold and declare, and that they too hold no build folder.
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

failures=0
fail() {
  printf 'FAIL: %s\n' "$1" >&2
  shift
  [ $# -eq 0 ] || printf '  %s\n' "$@" >&2
  failures=$((failures + 1))
}
step() { printf '== %s\n' "$*"; }

# Compares a listing with the expected one (both one entry a line, sorted).
expect_listing() {
  what=$1 expected=$2 got=$3
  if [ "$got" != "$expected" ]; then
    fail "$what differs" "expected:" "$expected" "got:" "$got"
  fi
}

step "configure and build in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDYNLOG_WERROR=ON -DBUILD_TESTING=OFF \
  -DDYNLOG_BUILD_EXAMPLES=OFF -DDYNLOG_BUILD_BENCH=OFF -DDYNLOG_BUILD_FUZZ=OFF \
  -DDYNLOG_BUILD_TOOLS=ON "$@" >"$work/configure.log" || {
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
share/man/man1/qzcfg.1
share/man/man3/dyn_log.3" "$(cd "$prefix" &&
  find . ! -type d \( -type l -printf '%P -> %l\n' -o -printf '%P\n' \) | LC_ALL=C sort)"
sh "$checks/check_no_build_paths.sh" "$prefix" "$root" "$build" ||
  fail "installed files hold a build machine path"
[ "$("$prefix/bin/qzcfg" --version)" = "qzcfg $version" ] || fail "qzcfg --version"

step "store for modules Mov and Kel"
store=$work/store.db
sh "$checks/seed_store.sh" "$store" "$work" "$prefix/bin/qzcfg"

step "C client through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
[ "$(pkg-config --modversion qzdynlog)" = "$version" ] || fail "pkg-config version of qzdynlog"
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

step "Debian packages"
arch=$(dpkg --print-architecture)
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
deb() { printf '%s/%s_%s_%s.deb' "$build" "$1" "$version" "$arch"; }
# Files and links of a package, "path" or "path -> target", one a line.
deb_contents() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ *\.\//, ""); print }' |
    LC_ALL=C sort
}
# Names of the control members of a package.
deb_control_members() {
  dpkg-deb -I "$1" | awk '$2 == "bytes," { name = $5; if (name == "*") name = $6; print name }' |
    LC_ALL=C sort
}

for package in libqzdynlog1 libqzdynlog-dev qzdynlog-store; do
  [ -f "$(deb $package)" ] || fail "cpack made no $(deb $package)"
done
expect_listing "libqzdynlog1 contents" "usr/lib/libqzdynlog.so.1 -> libqzdynlog.so.$version
usr/lib/libqzdynlog.so.$version" "$(deb_contents "$(deb libqzdynlog1)")"
expect_listing "libqzdynlog-dev contents" "usr/include/dyn_log.h
usr/include/dyn_log_version.h
usr/lib/cmake/qzdynlog/qzdynlogConfig.cmake
usr/lib/cmake/qzdynlog/qzdynlogConfigVersion.cmake
usr/lib/cmake/qzdynlog/qzdynlogTargets-release.cmake
usr/lib/cmake/qzdynlog/qzdynlogTargets.cmake
usr/lib/libqzdynlog.so -> libqzdynlog.so.1
usr/lib/pkgconfig/qzdynlog.pc
usr/share/man/man3/dyn_log.3" "$(deb_contents "$(deb libqzdynlog-dev)")"
expect_listing "qzdynlog-store contents" "usr/bin/qzcfg
usr/include/qzapi.h
usr/lib/cmake/qzdynlog/qzdynlogStoreTargets-release.cmake
usr/lib/cmake/qzdynlog/qzdynlogStoreTargets.cmake
usr/lib/libqzlib.so -> libqzlib.so.1
usr/lib/libqzlib.so.1 -> libqzlib.so.1.0.0
usr/lib/libqzlib.so.1.0.0
usr/share/man/man1/qzcfg.1" "$(deb_contents "$(deb qzdynlog-store)")"

for package in libqzdynlog1 qzdynlog-store; do
  expect_listing "$package control members" "control
md5sums
postinst
postrm
shlibs" "$(deb_control_members "$(deb $package)")"
done
dpkg-deb -I "$(deb libqzdynlog1)" shlibs | grep -qx "libqzdynlog 1 libqzdynlog1 (>= $version)" ||
  fail "shlibs of libqzdynlog1: $(dpkg-deb -I "$(deb libqzdynlog1)" shlibs)"
dpkg-deb --fsys-tarfile "$(deb libqzdynlog-dev)" | tar -xOf - ./usr/lib/pkgconfig/qzdynlog.pc |
  grep -qx 'prefix=/usr' || fail "qzdynlog.pc of libqzdynlog-dev does not name prefix /usr"

for package in libqzdynlog1 libqzdynlog-dev qzdynlog-store; do
  dpkg-deb -x "$(deb $package)" "$work/debs"
done
sh "$checks/check_no_build_paths.sh" "$work/debs" "$root" "$build" ||
  fail "the packages hold a build machine path"

for package in libqzdynlog1 libqzdynlog-dev qzdynlog-store; do
  file=$(deb $package)
  [ "$(dpkg-deb -f "$file" Package)" = "$package" ] || fail "$package: Package field"
  [ "$(dpkg-deb -f "$file" Version)" = "$version" ] || fail "$package: Version field"
  [ "$(dpkg-deb -f "$file" Architecture)" = "$arch" ] || fail "$package: Architecture field"
  [ "$(dpkg-deb -f "$file" Maintainer)" = "libqzdynlog developers" ] ||
    fail "$package: Maintainer field"
done
# depends_on <package> <dependency>: Depends of <package> names <dependency>.
depends_on() {
  dpkg-deb -f "$(deb "$1")" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxF "$2" ||
    fail "$1 does not depend on $2: $(dpkg-deb -f "$(deb "$1")" Depends)"
}
depends_on libqzdynlog-dev "libqzdynlog1 (= $version)"
depends_on libqzdynlog1 "qzdynlog-store (= $version)"
if command -v dpkg-shlibdeps >/dev/null; then
  dpkg-deb -f "$(deb libqzdynlog1)" Depends | grep -q 'libc6' ||
    fail "libqzdynlog1 has no dependency on libc6 from dpkg-shlibdeps"
  dpkg-deb -f "$(deb qzdynlog-store)" Depends | grep -q 'libsqlite3' ||
    fail "qzdynlog-store has no dependency on libsqlite3 from dpkg-shlibdeps"
fi

if [ "$failures" -ne 0 ]; then
  echo "test-install: $failures check(s) failed" >&2
  exit 1
fi
echo "test-install: all checks passed"
