# SPDX-License-Identifier: MIT
# Cross build for 32-bit ARM Linux (armhf, glibc) with Debian's cross
# compilers and the target's libraries installed through multiarch
# (scripts/install-deps.sh armhf):
#
#   cmake -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
#
# With qemu-arm installed, test programs run under it
# (CMAKE_CROSSCOMPILING_EMULATOR), so CTest and gtest_discover_tests work on
# the build machine: `ctest` in the build folder runs the whole suite.
# Without it everything builds, and the tests are listed when CTest runs.
#
# Roots given by the caller (-DCMAKE_FIND_ROOT_PATH=<staged sysroot>) are
# kept and searched first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Programs come from the build machine; libraries, headers and CMake package
# files from the roots below only. Under /usr, CMAKE_LIBRARY_ARCHITECTURE puts
# the multiarch /usr/lib/arm-linux-gnueabihf ahead of /usr/lib, so the
# target's libgtest.a, libsqlite3.so and GTestConfig.cmake are found there.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr)
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(NOT DEFINED ENV{PKG_CONFIG_LIBDIR})
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
endif()

# The ARM loader and the target's shared libraries (libc6:armhf,
# libstdc++6:armhf, libsqlite3-0:armhf) are taken from the multiarch folders,
# root "/". The loader in /usr/arm-linux-gnueabihf/lib comes from another
# glibc build than the multiarch libc.so.6 it would then load, and programs
# started with -L /usr/arm-linux-gnueabihf crash before main. QEMU_LD_PREFIX,
# when set at configure time, names another root (a device image, say).
if(DEFINED ENV{QEMU_LD_PREFIX})
  set(DYNLOG_ARM_LD_PREFIX $ENV{QEMU_LD_PREFIX})
else()
  set(DYNLOG_ARM_LD_PREFIX /)
endif()
find_program(DYNLOG_QEMU_ARM NAMES qemu-arm qemu-arm-static)
if(NOT DYNLOG_QEMU_ARM)
  return()
endif()

# Every test program runs through this wrapper around qemu-arm. It also
# names itself in DYNLOG_TEST_EMULATOR, through which the tests start other
# ARM programs (a child test program, qzcfg): without a binfmt_misc entry
# for ARM the kernel cannot exec them directly.
set(DYNLOG_EMULATOR_WRAPPER ${CMAKE_BINARY_DIR}/qemu-arm-run)
file(CONFIGURE OUTPUT ${DYNLOG_EMULATOR_WRAPPER} CONTENT [[#!/bin/sh
: "${DYNLOG_TEST_EMULATOR:=$0}"
export DYNLOG_TEST_EMULATOR
exec "@DYNLOG_QEMU_ARM@" -L "@DYNLOG_ARM_LD_PREFIX@" "$@"
]] @ONLY)
file(CHMOD ${DYNLOG_EMULATOR_WRAPPER} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DYNLOG_EMULATOR_WRAPPER})
