#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the build and tests need, by group.
#
#   scripts/install-deps.sh [GROUP...]      GROUP: demo native armhf bench armhf-bench
#                                           armhf-kernel all
#   DYNLOG_DEPS="native armhf" scripts/install-deps.sh
#
# With neither, installs the native group. Only packages that are missing are
# installed, and the package lists are refreshed only then, so a run on a
# ready machine takes a moment and changes nothing. Runs as root (or through
# sudo when not root).
set -euo pipefail

# What the main job (scripts/demo.sh) builds with: a compiler, CMake and
# SQLite for the stand-in store. Nothing else.
demo_packages=(g++ make cmake libsqlite3-dev)

# Tools and libraries of the native build and its tests, the lint, sanitizer
# and fuzzing steps (clang with its runtimes), the package checks (dpkg-dev
# for dpkg-shlibdeps and dpkg-architecture, lintian) and recipe checks
# (ninja, as recipes build with it; Buildroot's Kconfig read by
# python3-kconfiglib), the manual pages' lint (mandoc), the shipping test's
# rsyslogd with RELP, valgrind (clients run under memcheck with the
# library's suppression file), and systemd-analyze and systemd-tmpfiles
# (systemd) for the operating examples.
native_packages=("${demo_packages[@]}" ninja-build pkg-config libgtest-dev libgmock-dev
  sqlite3 clang libclang-rt-14-dev clang-format clang-tidy binutils file python3 mandoc
  dpkg-dev lintian python3-kconfiglib rsyslog rsyslog-relp valgrind systemd)

# Cross toolchain, user-mode emulator and the target's libraries (multiarch).
armhf_packages=(g++-arm-linux-gnueabihf qemu-user
  libc6:armhf libstdc++6:armhf libsqlite3-dev:armhf libgtest-dev:armhf libgmock-dev:armhf)

# Benchmarks: Google Benchmark, the library compared against, syscall counts.
# The build machine's spdlog, named with its architecture: the armhf one of
# armhf-bench would otherwise count as present.
bench_packages=(libbenchmark-dev "libspdlog-dev:$(dpkg --print-architecture)" strace)

# The armhf instruction counts (bench/icount/run.sh): the library compared
# against, and the C library's function names for the attribution.
armhf_bench_packages=(libspdlog-dev:armhf libc6-dbg:armhf)

# Debian's own ARM kernel under system emulation (scripts/test-armhf-kernel.sh,
# bench/icount/kernel-run.sh): the emulator and cpio for the guest's
# initramfs. The kernels and busybox-static:armhf (the guest's init and
# shell) are downloaded into the build folder and unpacked there, not
# installed.
# e2fsprogs makes and replays the power-cut test's ext4 image
# (scripts/test-power-cut.sh). The sqlite3 shell's libraries, for the guest
# (sqlite3:armhf itself is downloaded like busybox).
armhf_kernel_packages=(qemu-system-arm cpio e2fsprogs libreadline8:armhf zlib1g:armhf)

usage() {
  echo "usage: $0 [demo|native|armhf|bench|armhf-bench|armhf-kernel|all]..." >&2
  exit 2
}

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then read -r -a groups <<<"${DYNLOG_DEPS:-native}"; fi

wanted=()
need_armhf_arch=0
for group in "${groups[@]}"; do
  case "$group" in
    demo) wanted+=("${demo_packages[@]}") ;;
    native) wanted+=("${native_packages[@]}") ;;
    armhf) wanted+=("${armhf_packages[@]}") need_armhf_arch=1 ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    armhf-bench) wanted+=("${armhf_packages[@]}" "${armhf_bench_packages[@]}")
      need_armhf_arch=1 ;;
    armhf-kernel) wanted+=("${armhf_packages[@]}" "${armhf_kernel_packages[@]}")
      need_armhf_arch=1 ;;
    all) wanted+=("${native_packages[@]}" "${armhf_packages[@]}" "${bench_packages[@]}"
      "${armhf_bench_packages[@]}" "${armhf_kernel_packages[@]}")
      need_armhf_arch=1 ;;
    *) usage ;;
  esac
done

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi
apt_get=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)

# A package counts as present when dpkg has it fully installed, for the
# architecture asked (NAME:ARCH) or the native one.
is_installed() {
  local status
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null) || return 1
  [ "${status:0:2}" = "ii" ]
}

if [ "$need_armhf_arch" -eq 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "install-deps: adding the armhf architecture"
  "${as_root[@]}" dpkg --add-architecture armhf
fi

missing=()
for package in "${wanted[@]}"; do
  if ! is_installed "$package"; then missing+=("$package"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all present (${groups[*]})"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
"${apt_get[@]}" update -qq
"${apt_get[@]}" install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
