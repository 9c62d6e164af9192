# Cross build for 32-bit ARM Linux (armhf, glibc) with Debian's cross
# compilers and the target's libraries installed through multiarch
# (scripts/install-deps.sh armhf):
#
#   cmake -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
#
# Test programs run under qemu-arm (CMAKE_CROSSCOMPILING_EMULATOR), so CTest
# and gtest_discover_tests work on the build machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# Programs come from the build machine; libraries, headers and CMake package
# files only from the target's folders (/usr/arm-linux-gnueabihf and the
# multiarch /usr/lib/arm-linux-gnueabihf, which CMAKE_LIBRARY_ARCHITECTURE
# adds under /usr).
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)

# The ARM loader and the target's shared libraries (libc6:armhf,
# libstdc++6:armhf, libsqlite3-0:armhf) sit in the multiarch folders, where
# the loader looks by itself; QEMU_LD_PREFIX, when set, names another root.
if(DEFINED ENV{QEMU_LD_PREFIX})
  set(DYNLOG_ARM_LD_PREFIX $ENV{QEMU_LD_PREFIX})
else()
  set(DYNLOG_ARM_LD_PREFIX /)
endif()
find_program(DYNLOG_QEMU_ARM NAMES qemu-arm qemu-arm-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DYNLOG_QEMU_ARM} -L ${DYNLOG_ARM_LD_PREFIX})
