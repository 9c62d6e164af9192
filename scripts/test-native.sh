#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the project natively (Debug) and runs the whole CTest suite.
#
#   DYNLOG_NATIVE_BUILD_DIR  build folder (default: build-native in the checkout)
#   DYNLOG_JOBS              parallel jobs (default: nproc, at most 8)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${DYNLOG_NATIVE_BUILD_DIR:-$root/build-native}
jobs=${DYNLOG_JOBS:-$(nproc)}
if [ "$jobs" -gt 8 ]; then jobs=8; fi

cmake -S "$root" --preset native -B "$build" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 300
