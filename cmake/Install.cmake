# SPDX-License-Identifier: MIT
# Install rules: the library (components "runtime" and "development"), its
# CMake package and pkg-config file, and the stand-in store (components
# "store", "store-development" and "tools", only when StoreLibrary.cmake
# chose to build it).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DYNLOG_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qzdynlog)

# libqzdynlog.so.<version> and its SONAME link in "runtime"; the libqzdynlog.so
# development link in "development".
install(TARGETS qzdynlog EXPORT qzdynlogTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT runtime
    NAMELINK_COMPONENT development)
install(FILES ${DYNLOG_PUBLIC_HEADERS}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)

# Valgrind memcheck suppressions for clients of the library (the library's
# word reads of the texts of a message), beside its other shared data.
install(FILES ${PROJECT_SOURCE_DIR}/valgrind/libqzdynlog.supp
  DESTINATION ${CMAKE_INSTALL_DATADIR}/libqzdynlog
  COMPONENT development)

# The stand-in store, when this build made it (StoreLibrary.cmake).
dynlog_install_store_library()

install(EXPORT qzdynlogTargets
  NAMESPACE qzdynlog::
  DESTINATION ${DYNLOG_CMAKE_PACKAGE_DIR}
  COMPONENT development)
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/qzdynlogConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qzdynlogConfig.cmake
  INSTALL_DESTINATION ${DYNLOG_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/qzdynlogConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/qzdynlogConfig.cmake
  ${PROJECT_BINARY_DIR}/qzdynlogConfigVersion.cmake
  DESTINATION ${DYNLOG_CMAKE_PACKAGE_DIR}
  COMPONENT development)

# pkg-config file, relocatable: its prefix is found from the folder the file
# is read from (${pcfiledir}), so one file serves every install prefix
# (cmake --install --prefix, the package's /usr) and a tree moved elsewhere.
# Folders given as absolute paths stay as they are. libqzdynlog.so links the
# store library and the thread library itself, so clients need them only
# for static linking (Libs.private).
file(RELATIVE_PATH DYNLOG_PC_TO_PREFIX "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig"
  "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" DYNLOG_PC_TO_PREFIX "${DYNLOG_PC_TO_PREFIX}")
set(DYNLOG_PC_PREFIX "\${pcfiledir}/${DYNLOG_PC_TO_PREFIX}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(DYNLOG_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(DYNLOG_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/qzdynlog.pc.in
  ${PROJECT_BINARY_DIR}/pkgconfig/qzdynlog.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/qzdynlog.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

include(${CMAKE_CURRENT_LIST_DIR}/Packaging.cmake)
