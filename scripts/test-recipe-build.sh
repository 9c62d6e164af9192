#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library for armhf the way the recipes of packaging/ do, and
# uses what they stage the way device teams do:
#
#   0. scripts/release.sh and the release check on a scratch clone
#      (tests/packaging/check_release.sh); then the recipes read as their
#      build systems read them (tests/packaging/recipe_config.py; Config.in
#      through kconfiglib): the licence checksum, the host CMake version
#      and C library the Buildroot package asks for, the options its
#      package file tests, and the release: PV and SRCREV name the commit
#      "Release PV", and no source that goes into the packages changed
#      after it. A recipe whose flags cannot be read ends the test, and so
#      does a flag the project does not use.
#   1. Yocto recipe (stand-in store) on the sources at SRCREV, as bitbake
#      fetches them (git archive): its flags and what bitbake's cmake
#      class passes (prefix /usr, Ninja, a plain toolchain file with no
#      emulator), offline (unshare -n where allowed); build, install with
#      DESTDIR; every file the recipe's FILES name is installed; check the
#      staged tree: files, SONAME, version, no path of the build machine.
#   2. The same with default options and the tests on: the test programs
#      build (one is enough to show that nothing runs them) and it installs.
#   3. Buildroot package with the device's qzlib (stand-in's, staged in a
#      sysroot folder from step 1 to play its part): its flags and what
#      cmake-package passes (Release, Unix Makefiles, install/fast); check
#      the staged tree; then the library alone against the same sysroot with
#      the project's own toolchain file.
#   4. Buildroot's host package (qzcfg for the build machine) with its
#      flags: built, installed into a host folder, and a store seeded in a
#      target tree's /var/lib/qz, which qzcfg init creates.
#   5. Cross-built clients against the staged trees, run under qemu-arm
#      (tests/packaging/cross_clients.sh): CMake and pkg-config clients of
#      the stand-in build, the CMake client of the device build.
#
#   DYNLOG_JOBS  parallel jobs (default: nproc, at most 4)
#
# Needs the armhf group of scripts/install-deps.sh. Exits non-zero at the
# first failing step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 4 ]; then jobs=4; fi
packaging=$root/tests/packaging
recipe_toolchain=$packaging/recipe-armhf.toolchain.cmake
version=$(sed -n 's/^project(qzdynlog VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# Short scratch path: the clients' log file names must fit in 31 characters.
work=$(mktemp -d /tmp/qzr.XXXXXX)
trap 'rm -rf "$work"' EXIT
step() { printf '== %s\n' "$*"; }

# Recipes build without network: each build step runs in a network
# namespace of its own where this machine allows one.
offline=()
if unshare -n true 2>/dev/null; then
  offline=(unshare -n)
else
  echo "test-recipe-build: no network namespace here (unshare -n refused); building with the network"
fi
quiet() {
  "$@" >"$work/step.log" 2>&1 || {
    cat "$work/step.log" >&2
    return 1
  }
}
# The flags a recipe gives (tests/packaging/recipe_config.py), or the end of
# the test when they cannot be read.
flags() {
  local listed
  listed=$("$packaging/recipe_config.py" "$@") || exit 1
  mapfile -t recipe_flags <<<"$listed"
  recipe_flags_of=$1
}
# After a configure step: CMake used every flag the recipe gives (a flag the
# project no longer knows is drift, which CMake only warns about).
flags_used() {
  local flag name unused
  unused=$(awk '/Manually-specified variables were not used/ { on = 1; next }
    on && /^    [A-Za-z_]/ { print $1; next } on && NF { on = 0 }' "$work/step.log")
  for flag in "${recipe_flags[@]}"; do
    name=${flag#-D}
    name=${name%%=*}
    name=${name%%:*}
    if printf '%s\n' "$unused" | grep -qx -- "$name"; then
      echo "test-recipe-build: the $recipe_flags_of recipe passes $name, which the project does not use" >&2
      exit 1
    fi
  done
}

step "0. the recipes against the project (release, licence, Kconfig, CMake version)"
sh "$packaging/check_release.sh"
"$packaging/recipe_config.py" check

step "1. Yocto recipe, stand-in store, the sources at SRCREV"
# What bitbake fetches: the commit SRCREV names (the checkout itself when
# it is no git checkout).
srcrev=$(sed -n 's/^SRCREV = "\([0-9a-f]*\)"$/\1/p' "$root"/packaging/yocto/meta-qzdynlog/recipes-support/libqzdynlog/*.bb)
fetched=$root
if git -C "$root" cat-file -e "$srcrev^{commit}" 2>/dev/null; then
  fetched=$work/srcrev
  mkdir -p "$fetched"
  git -C "$root" archive "$srcrev" | tar -x -C "$fetched"
fi
flags yocto "$work/sysroot"
yocto=$work/yocto-build
quiet "${offline[@]}" cmake -S "$fetched" -B "$yocto" -G Ninja -Wno-dev \
  -DCMAKE_TOOLCHAIN_FILE="$recipe_toolchain" -DCMAKE_INSTALL_PREFIX:PATH=/usr \
  -DCMAKE_INSTALL_BINDIR:PATH=bin -DCMAKE_INSTALL_LIBDIR:PATH=lib \
  -DCMAKE_INSTALL_INCLUDEDIR:PATH=include -DCMAKE_INSTALL_MANDIR:PATH=share/man \
  -DCMAKE_INSTALL_SO_NO_EXE=0 -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 \
  -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON "${recipe_flags[@]}"
flags_used
quiet "${offline[@]}" cmake --build "$yocto" -j "$jobs" --target all
DESTDIR=$work/yocto-stage quiet "${offline[@]}" cmake --build "$yocto" --target install
"$packaging/recipe_config.py" files "$work/yocto-stage"
sh "$packaging/check_staged_tree.sh" "$work/yocto-stage" standin "$version" \
  "$fetched" "$yocto" "$work/yocto-stage"

step "2. default options, tests on, no emulator"
tests=$work/tests-build
quiet "${offline[@]}" cmake -S "$root" -B "$tests" -DCMAKE_TOOLCHAIN_FILE="$recipe_toolchain" \
  -DCMAKE_INSTALL_PREFIX=/usr
grep -qx 'BUILD_TESTING:BOOL=ON' "$tests/CMakeCache.txt"
quiet "${offline[@]}" cmake --build "$tests" -j "$jobs" --target qzdynlog qzcfg qzlog line_layout_test
DESTDIR=$work/tests-stage quiet "${offline[@]}" cmake --install "$tests"
sh "$packaging/check_staged_tree.sh" "$work/tests-stage" standin "$version" \
  "$root" "$tests" "$work/tests-stage"

step "3. Buildroot package, the device's qzlib in a staged sysroot"
sysroot=$work/sysroot
for component in store store-development tools; do
  DESTDIR=$sysroot quiet cmake --install "$yocto" --component "$component"
done
flags buildroot device-qzlib "$sysroot"
buildroot=$work/br-build
quiet "${offline[@]}" cmake -S "$root" -B "$buildroot" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$recipe_toolchain" -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_COLOR_MAKEFILE=OFF -DBUILD_DOC=OFF -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF \
  -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF -DBUILD_TESTS=OFF -DBUILD_TESTING=OFF \
  -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release "${recipe_flags[@]}"
flags_used
quiet "${offline[@]}" make -C "$buildroot" -j "$jobs"
for destdir in "$work/br-stage" "$sysroot"; do
  quiet "${offline[@]}" make -C "$buildroot" DESTDIR="$destdir" install/fast
done
sh "$packaging/check_staged_tree.sh" "$work/br-stage" device "$version" \
  "$root" "$buildroot" "$work/br-stage" "$sysroot"
own=$work/own-toolchain-build
quiet cmake -S "$root" --preset armhf -B "$own" \
  -DDYNLOG_DEVICE_QZLIB_PREFIX="$sysroot/usr" -DBUILD_TESTING=OFF
quiet cmake --build "$own" -j "$jobs" --target qzdynlog

step "4. Buildroot's host qzcfg seeds a store in a target tree"
flags buildroot-host
host=$work/host
quiet "${offline[@]}" cmake -S "$root" -B "$work/host-build" -G "Unix Makefiles" \
  -DCMAKE_INSTALL_PREFIX="$host" -DCMAKE_BUILD_TYPE=Release -DCMAKE_COLOR_MAKEFILE=OFF \
  -DBUILD_DOC=OFF -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF \
  -DBUILD_TESTS=OFF -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON "${recipe_flags[@]}"
flags_used
quiet "${offline[@]}" make -C "$work/host-build" -j "$jobs"
quiet "${offline[@]}" make -C "$work/host-build" install/fast
[ "$("$host/bin/qzcfg" --version)" = "qzcfg $version" ]
"$host/bin/qzcfg" --store "$work/target/var/lib/qz/config.db" init
[ "$("$host/bin/qzcfg" --store "$work/target/var/lib/qz/config.db" get tavLogCfg 0 TelvLogLevel)" = LOG_INFO ]
# Mode 0640: root's daemons and their group read it, no other user opens it.
[ "$(stat -c %a "$work/target/var/lib/qz/config.db")" = 640 ]

step "5. cross-built clients under qemu-arm"
sh "$packaging/cross_clients.sh" "$work/yocto-stage" "$work/c1" cmake make
sh "$packaging/cross_clients.sh" "$sysroot" "$work/c2" cmake
echo "test-recipe-build: all checks passed"
