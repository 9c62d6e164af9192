#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the project for 32-bit ARM Linux (armhf) and runs the whole
# CTest suite under qemu-arm user-mode emulation (the toolchain file sets the
# emulator up). Exits non-zero when the build or any test fails.
#
#   scripts/test-armhf.sh [extra ctest arguments, e.g. -R Rotation]
#
#   DYNLOG_ARMHF_BUILD_DIR  build folder (default: build-armhf in the checkout)
#   DYNLOG_JOBS             parallel jobs (default: nproc, at most 8)
#   DYNLOG_SKIP_DEPS=1      do not check the Debian packages first
#   QEMU_LD_PREFIX          root the ARM loader and libraries are taken from
#                           (default: /, the multiarch folders; read when
#                           the build folder is configured)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_ARMHF_BUILD_DIR:-$root/build-armhf}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi

if [ "${DYNLOG_SKIP_DEPS:-0}" != 1 ]; then "$root/scripts/install-deps.sh" armhf; fi

cmake -S "$root" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/arm-linux-gnueabihf.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DDYNLOG_WERROR=ON
cmake --build "$build" -j "$jobs"

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 "$@"
