#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages as the README's install section does
# (-DCMAKE_INSTALL_PREFIX=/usr, RelWithDebInfo, cpack -G DEB) for the build
# machine and for the device (armhf), and checks them
# (tests/packaging/check_debs.sh): files, stripped binaries and their debug
# symbols packages, control fields and dependencies, multiarch folders, no
# build machine paths, and lintian with no error and no warning; then
# installs them into a scratch root, removes and purges qzdynlog-tools there
# (tests/packaging/check_removal.sh): a user's store stays. The armhf
# packages, unpacked into a sysroot, then serve the clients cross-built as
# docs/building.md says (tests/packaging/cross_clients.sh).
#
#   scripts/test-packages.sh [native] [armhf]      (default: both)
#
#   DYNLOG_PACKAGES_BUILD_DIR  folder of the build folders (default: the
#                              checkout; build-packages-native, -armhf)
#   DYNLOG_JOBS                parallel jobs (default: nproc, at most 8)
#
# Needs lintian and, for armhf, the armhf group of scripts/install-deps.sh.
# Exits non-zero at the first failing build or check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi
version=$(sed -n 's/^project(qzdynlog VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(native armhf); fi

for target in "${targets[@]}"; do
  build=${DYNLOG_PACKAGES_BUILD_DIR:-$root}/build-packages-$target
  case $target in
    native | armhf) ;;
    *)
      echo "usage: $0 [native] [armhf]" >&2
      exit 2
      ;;
  esac
  echo "== $target packages in $build"
  log=$(mktemp)
  if ! { cmake -S "$root" --preset "packages-$target" -B "$build" && cmake --build "$build" -j "$jobs" &&
    rm -f "$build"/*.deb "$build"/*.ddeb && (cd "$build" && cpack -G DEB); } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
  sh "$root/tests/packaging/check_debs.sh" "$build" "$version" "$root"
  sh "$root/tests/packaging/check_removal.sh" "$build" "$version"
  if [ "$target" = armhf ]; then
    # A device team's sysroot: the packages unpacked, the libraries in the
    # multiarch folder; the clients built with docs/building.md's commands.
    scratch=$(mktemp -d /tmp/qzpk.XXXXXX)
    for package in "$build"/*.deb; do dpkg-deb -x "$package" "$scratch/sysroot"; done
    sh "$root/tests/packaging/cross_clients.sh" "$scratch/sysroot" "$scratch/c" cmake make ||
      { rm -rf "$scratch"; exit 1; }
    rm -rf "$scratch"
    echo "test-packages: cross-built clients against the unpacked armhf packages run"
  fi
done
echo "test-packages: all checks passed (${targets[*]})"
