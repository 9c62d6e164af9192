# SPDX-License-Identifier: MIT
# The public header: include/dyn_log.h, and dyn_log_version.h beside it,
# which dyn_log.h includes and which is made here from the project version.
# Both are installed side by side.
#
#   DYNLOG_PUBLIC_INCLUDE_DIRS  the folders that hold the two in the build
#   DYNLOG_PUBLIC_HEADERS       the two files, for the install rules
set(DYNLOG_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/include/dyn_log_version.h.in
  ${DYNLOG_GENERATED_INCLUDE_DIR}/dyn_log_version.h @ONLY)
set(DYNLOG_PUBLIC_INCLUDE_DIRS ${PROJECT_SOURCE_DIR}/include ${DYNLOG_GENERATED_INCLUDE_DIR})
set(DYNLOG_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/include/dyn_log.h
  ${DYNLOG_GENERATED_INCLUDE_DIR}/dyn_log_version.h)
