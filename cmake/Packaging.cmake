# SPDX-License-Identifier: MIT
# Debian packages, one per install component (cpack -G DEB in the build
# folder, configured with -DCMAKE_INSTALL_PREFIX=/usr so that the libraries
# go to the multiarch folder /usr/lib/<triplet>; a cross build names it,
# -DCMAKE_INSTALL_LIBDIR=lib/arm-linux-gnueabihf):
#
#   component          package          files
#   runtime            libqzdynlog1     libqzdynlog.so.1 and the file it links to
#   development        libqzdynlog-dev  dyn_log.h, libqzdynlog.so, pkg-config file,
#                                       CMake package, dyn_log(3)
#   store              libqzlib1        the stand-in store's libqzlib.so.1
#   store-development  libqzlib-dev     qzapi.h, libqzlib.so, its CMake targets
#   tools              qzdynlog-tools   qzcfg, qzlog, their manual pages and bash
#                                       completions, /var/lib/qz
#
# store and store-development only with the stand-in store; built against
# the device's qzlib, qzdynlog-tools holds qzlog alone (its manual page and
# completion with it), which needs only the library. Every ELF file is stripped,
# its debug information going to <package>-dbgsym (.ddeb). Files installed
# into a component later land in its package by themselves: manual pages are
# compressed, and each package gets its copyright, changelog.Debian.gz and
# lintian override (cmake/DebianStaging.cmake); Multi-Arch and the ldconfig trigger are set
# by cmake/DebianControl.cmake on the packages CPack made.
#
# libqzdynlog1 depends on "libqzlib1 | qzlib-abi-1": the stand-in's
# libqzlib1 provides qzlib-abi-1, and so may the package of a device's own
# qzlib, whatever its name.
set(DYNLOG_DEB_MAINTAINER "The libqzdynlog developers <libqzdynlog@example.org>" CACHE STRING
  "Maintainer of the Debian packages, \"Name <address>\"")
set(DYNLOG_DEB_RELEASE 1 CACHE STRING "Debian revision of the packages")
set(DYNLOG_DEB_STORE_ABI qzlib-abi-1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libqzdynlog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The libqzdynlog developers")
set(CPACK_PACKAGE_CONTACT "${DYNLOG_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DYNLOG_DEB_MAINTAINER}")
# CPack's default summary, which its DEB generator does not put before each
# package's own description (any other value would be every package's
# synopsis).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DYNLOG_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SOURCE libqzdynlog)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_STRIP_FILES OFF)
# The target's binary tools: a cross build's objects are ARM.
set(CPACK_OBJCOPY_EXECUTABLE "${CMAKE_OBJCOPY}")
set(CPACK_READELF_EXECUTABLE "${CMAKE_READELF}")

# dynlog_deb_package(COMPONENT PACKAGE SECTION MULTIARCH SUMMARY DESCRIPTION...)
# DESCRIPTION: the extended description, its lines under 80 characters, in
# pieces that are joined. Each piece is read as ARGV<n>: ${ARGN}, a list,
# would split a piece at its semicolons and drop them.
set(CPACK_DYNLOG_PACKAGES "")
function(dynlog_deb_package component package section multiarch summary)
  set(description "")
  math(EXPR last "${ARGC} - 1")
  foreach(piece RANGE 5 ${last})
    string(APPEND description "${ARGV${piece}}")
  endforeach()
  string(TOUPPER "${component}" upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${description}" PARENT_SCOPE)
  set(CPACK_DYNLOG_PACKAGES ${CPACK_DYNLOG_PACKAGES} "${component}:${package}:${multiarch}"
    PARENT_SCOPE)
  set(components ${CPACK_COMPONENTS_ALL} ${component})
  set(CPACK_COMPONENTS_ALL ${components} PARENT_SCOPE)
endfunction()

set(CPACK_COMPONENTS_ALL "")
dynlog_deb_package(runtime libqzdynlog1 libs same
  "run-time reconfigurable logging for embedded Linux processes"
  "The shared library through which the processes of a device write their\n"
    "diagnostic messages to standard error and to a rotated log file, each\n"
    "process's logging being reconfigured while it runs from the device's\n"
    "configuration store (qzlib).")
dynlog_deb_package(development libqzdynlog-dev libdevel same
  "run-time reconfigurable logging - development files"
  "The header dyn_log.h, the development link, the pkg-config file, the\n"
    "CMake package and the manual page dyn_log(3) of libqzdynlog, for\n"
    "building its clients.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libqzlib1 | ${DYNLOG_DEB_STORE_ABI}")
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS runtime)
if(DYNLOG_STANDIN_STORE)
  dynlog_deb_package(store libqzlib1 libs same
    "configuration store client library (stand-in over SQLite)"
    "The stand-in for a device's store client library libqzlib.so.1, which\n"
    "keeps the configuration in one SQLite database (by default\n"
    "${QZLIB_DEFAULT_STORE}) that every process that may read the file can\n"
    "read. It provides ${DYNLOG_DEB_STORE_ABI}, as the package of a device's\n"
    "own qzlib may.")
  dynlog_deb_package(store-development libqzlib-dev libdevel same
    "configuration store client library - development files"
    "The header qzapi.h, the development link and the CMake targets of the\n"
    "stand-in store client library, which the CMake package of libqzdynlog\n"
    "loads.")
  dynlog_deb_package(tools qzdynlog-tools admin foreign
    "tools for the configuration store of libqzdynlog"
    "qzcfg, which creates, inspects and changes a configuration store, the\n"
    "logging configuration of each module included; qzlog, which logs a shell\n"
    "script's lines through libqzdynlog as a daemon of a given module would;\n"
    "and the folder /var/lib/qz where the store lives by default. On a build\n"
    "machine qzcfg seeds the store of a device image.")
  set(CPACK_DEBIAN_STORE_PACKAGE_PROVIDES ${DYNLOG_DEB_STORE_ABI})
  set(CPACK_COMPONENT_STORE-DEVELOPMENT_DEPENDS store)
  # qzlog links libqzdynlog.so.1.
  set(CPACK_COMPONENT_TOOLS_DEPENDS store runtime)
  list(APPEND CPACK_COMPONENT_DEVELOPMENT_DEPENDS store-development)
else()
  dynlog_deb_package(tools qzdynlog-tools admin foreign
    "logger of libqzdynlog for shell scripts"
    "qzlog, which logs a shell script's lines through libqzdynlog as a daemon\n"
    "of a given module would, with its manual page and bash completion.")
  # qzlog links libqzdynlog.so.1.
  set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
endif()

# Packages with a shared library tell dpkg-shlibdeps of their clients that
# they provide it (shlibs file).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# Dependencies on system libraries come from dpkg-shlibdeps. libqzlib.so.1
# belongs to no installed package: dpkg-shlibdeps is shown where it lies and
# the dependency on its package is the one given above. So is
# libqzdynlog.so.1, which qzlog links.
find_program(DYNLOG_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DYNLOG_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  get_target_property(DYNLOG_LIBRARY_DIR qzdynlog BINARY_DIR)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${DYNLOG_QZLIB_DIR};${DYNLOG_LIBRARY_DIR}")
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

# What the two scripts need to know.
set(CPACK_DYNLOG_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_DYNLOG_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
set(CPACK_DYNLOG_MULTIARCH_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
set(CPACK_DYNLOG_STORE_FOLDER "${QZLIB_DEFAULT_STORE}")
set(CPACK_DYNLOG_CHANGELOG_DATE "Thu, 24 Dec 2026 00:00:00 +0000")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake")
set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/DebianControl.cmake")

include(CPack)
