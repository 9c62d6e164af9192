#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every test of the project, as CI runs it on a fresh machine:
#   native build and tests, lint, AddressSanitizer + UndefinedBehaviorSanitizer,
#   ThreadSanitizer, fuzzing, the armhf cross build under qemu-arm (and again
#   with link-time optimisation, as image builds may make it) and on Debian's
#   ARM kernels under qemu-system-arm (the shared-folder tests with the
#   kernel's link protections on and off), what a power cut keeps of a log file
#   on the ARM kernel (ext4 on a virtio disk), the ARM instructions per message of
#   the armhf build against their budgets (bench/icount/budget.txt) and, user
#   plus kernel, on the ARM kernel (bench/icount/kernel-budget.txt), the
#   installed tree used by C and C++ clients, the Debian packages (native and
#   armhf) through lintian, the recipes' builds with clients cross-built
#   against what they
#   stage, a build against an outside qzlib, the live demo, and logs shipped
#   off the device by rsyslog.
# Installs what it needs first. Exits non-zero at the first failing step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

step() {
  local name=$1
  shift
  echo
  echo "==== $name"
  local start=$SECONDS
  "$@"
  echo "==== $name: passed in $((SECONDS - start)) s"
}

step "dependencies" scripts/install-deps.sh native armhf armhf-kernel
step "native tests" scripts/test-native.sh
step "lint" scripts/lint.sh
step "sanitizers" scripts/test-sanitizers.sh
step "fuzzing" scripts/test-fuzz.sh
step "armhf under qemu-arm" env DYNLOG_SKIP_DEPS=1 scripts/test-armhf.sh
step "armhf with link-time optimisation under qemu-arm" env DYNLOG_SKIP_DEPS=1 scripts/test-armhf.sh --lto
step "armhf on the ARM kernels (armmp, rt-armmp; shared folders with link protections 1 and 0)" \
  env DYNLOG_SKIP_DEPS=1 \
  scripts/test-armhf-kernel.sh
step "what a power cut keeps of a log file (ARM kernel, ext4)" env DYNLOG_SKIP_DEPS=1 \
  scripts/test-power-cut.sh
step "armhf instructions per message within budget" bench/icount/run.sh --check
step "armhf instructions per message on the ARM kernel within budget" \
  bench/icount/kernel-run.sh --check
step "install" scripts/test-install.sh
step "Debian packages, native and armhf, lintian-clean" scripts/test-packages.sh
step "recipe builds and cross-built clients" scripts/test-recipe-build.sh
step "device build against an outside qzlib" scripts/test-device-build.sh
step "live demo" scripts/demo.sh
step "shipping logs off the device" env DYNLOG_SKIP_DEPS=1 \
  DYNLOG_SHIPPING_BUILD="${DYNLOG_NATIVE_BUILD_DIR:-$root/build-native}" scripts/test-shipping.sh
echo
echo "all test steps passed"
