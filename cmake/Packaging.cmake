# SPDX-License-Identifier: MIT
# Debian packages, one per install component:
#   libqzdynlog1     runtime      libqzdynlog.so.<version> and libqzdynlog.so.1
#   libqzdynlog-dev  development  dyn_log.h, libqzdynlog.so, pkg-config file,
#                                 CMake package
#   qzdynlog-store   store        the stand-in store: libqzlib, qzapi.h,
#                                 qzcfg (not built against a device's qzlib)
#
#   cpack -G DEB     (in the build folder)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qzdynlog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "libqzdynlog developers")
set(CPACK_PACKAGE_CONTACT "libqzdynlog developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "libqzdynlog developers")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqzdynlog1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "${PROJECT_DESCRIPTION} - shared library")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libqzdynlog-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "${PROJECT_DESCRIPTION} - header, pkg-config file and CMake package")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
if(DYNLOG_STANDIN_STORE)
  list(APPEND CPACK_COMPONENTS_ALL store)
  set(CPACK_DEBIAN_STORE_PACKAGE_NAME qzdynlog-store)
  set(CPACK_DEBIAN_STORE_PACKAGE_SECTION misc)
  set(CPACK_COMPONENT_STORE_DESCRIPTION
    "SQLite-backed configuration store for libqzdynlog: libqzlib, qzapi.h and the qzcfg tool")
  set(CPACK_COMPONENT_RUNTIME_DEPENDS store)
endif()

# Packages with a shared library tell dpkg-shlibdeps of their clients that
# they provide it (shlibs file) and run ldconfig when installed or removed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Dependencies on system libraries come from dpkg-shlibdeps. libqzlib.so.1
# belongs to no installed package: dpkg-shlibdeps is shown where it lies and
# the dependency on its package is the component dependency above (or, for a
# device's qzlib, the device image's business).
find_program(DYNLOG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DYNLOG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${DYNLOG_QZLIB_DIR}")
endif()

# Architecture of the machine the library is built for.
if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
  execute_process(
    COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
else()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

include(CPack)
