#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Cross-builds the project for 32-bit ARM Linux (armhf) and runs the whole
# CTest suite under qemu-arm user-mode emulation (the toolchain file sets the
# emulator up). Exits non-zero when the build or any test fails.
#
#   scripts/test-armhf.sh [--lto] [extra ctest arguments, e.g. -R Rotation]
#
#   --lto  link-time optimisation, as an image build with Yocto's "lto"
#          distro feature or Buildroot's BR2_ENABLE_LTO makes it
#          (CMAKE_INTERPROCEDURAL_OPTIMIZATION), with only what the suite
#          needs (no examples), in build-armhf-lto by default
#
#   DYNLOG_ARMHF_BUILD_DIR  build folder (default: build-armhf, or
#                           build-armhf-lto with --lto, in the checkout)
#   DYNLOG_JOBS             parallel jobs (default: nproc, at most 8)
#   DYNLOG_SKIP_DEPS=1      do not check the Debian packages first
#   QEMU_LD_PREFIX          root the ARM loader and libraries are taken from
#                           (default: /, the multiarch folders; read when
#                           the build folder is configured)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
preset=armhf
if [ "${1:-}" = --lto ]; then
  shift
  preset=armhf-lto
fi
build=${DYNLOG_ARMHF_BUILD_DIR:-$root/build-$preset}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi

if [ "${DYNLOG_SKIP_DEPS:-0}" != 1 ]; then "$root/scripts/install-deps.sh" armhf; fi

cmake -S "$root" --preset "$preset" -B "$build"
cmake --build "$build" -j "$jobs"
if [ "$preset" = armhf-lto ] && ! grep -q -- '-flto' "$build/compile_commands.json"; then
  echo "test-armhf: $build was not compiled with -flto" >&2
  exit 1
fi

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 300 "$@"
