# SPDX-License-Identifier: MIT
# Which qzlib the library links: the stand-in store built here (qzlib/), or
# the device's own libqzlib.so and qzapi.h found under
# DYNLOG_DEVICE_QZLIB_PREFIX. Decided here, once, for the build, the install
# rules, the packages and the CMake package; everything else follows:
#
#   DYNLOG_STANDIN_STORE  ON when the stand-in is built, with qzcfg, the store
#                         tests and the install components "store" and
#                         "store-development" ("tools" holds qzlog with
#                         either qzlib, qzcfg with the stand-in)
#   DYNLOG_QZLIB_DIR      folder of the libqzlib.so this build links (for
#                         dpkg-shlibdeps; never written into installed files)
#   qzlib, qzlib::qzlib   the store library's target
#
# Included once the project is set up; dynlog_install_store_library() is
# called with the install rules.
set(DYNLOG_DEVICE_QZLIB_PREFIX "" CACHE PATH
  "Prefix holding the device's own qzlib (lib/libqzlib.so, include/qzapi.h); empty builds the stand-in store")

if(DYNLOG_DEVICE_QZLIB_PREFIX)
  set(DYNLOG_STANDIN_STORE OFF)
  # In a cross build the prefix may be a path of the build machine (a staged
  # sysroot's usr) or one on the target under the find roots ("/usr" of the
  # recipe's sysroot): both are searched, under the roots first.
  find_library(DEVICE_QZLIB qzlib PATHS "${DYNLOG_DEVICE_QZLIB_PREFIX}"
    PATH_SUFFIXES lib lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH CMAKE_FIND_ROOT_PATH_BOTH
    REQUIRED)
  find_path(DEVICE_QZAPI_INCLUDE qzapi.h PATHS "${DYNLOG_DEVICE_QZLIB_PREFIX}"
    PATH_SUFFIXES include NO_DEFAULT_PATH CMAKE_FIND_ROOT_PATH_BOTH REQUIRED)
  add_library(qzlib SHARED IMPORTED GLOBAL)
  set_target_properties(qzlib PROPERTIES IMPORTED_LOCATION "${DEVICE_QZLIB}"
    INTERFACE_INCLUDE_DIRECTORIES "${DEVICE_QZAPI_INCLUDE}")
  add_library(qzlib::qzlib ALIAS qzlib)
  get_filename_component(DYNLOG_QZLIB_DIR "${DEVICE_QZLIB}" DIRECTORY)
else()
  set(DYNLOG_STANDIN_STORE ON)
  add_subdirectory(${PROJECT_SOURCE_DIR}/qzlib)
  get_target_property(DYNLOG_QZLIB_DIR qzlib BINARY_DIR)
endif()

# The stand-in's install rules: the client library (component "store"), its
# header, development link and the CMake targets the package loads
# ("store-development"), and the qzcfg tool ("tools"). A device's qzlib is
# the device image's business and is not installed.
function(dynlog_install_store_library)
  if(NOT DYNLOG_STANDIN_STORE)
    return()
  endif()
  install(TARGETS qzlib EXPORT qzdynlogStoreTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
      COMPONENT store
      NAMELINK_COMPONENT store-development)
  install(FILES ${PROJECT_SOURCE_DIR}/qzlib/include/qzapi.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
    COMPONENT store-development)
  if(TARGET qzcfg)
    install(TARGETS qzcfg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
  # libqzdynlog.so finds the store library installed beside it, when clients
  # are linked and when they run, wherever the tree is installed.
  set_target_properties(qzdynlog PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(EXPORT qzdynlogStoreTargets
    NAMESPACE qzlib::
    DESTINATION ${DYNLOG_CMAKE_PACKAGE_DIR}
    COMPONENT store-development)
endfunction()
