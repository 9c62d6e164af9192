# SPDX-License-Identifier: MIT
# Flags of the project's builds.
#
# Every translation unit is compiled with the same file offset and time
# sizes and the same sanitizers (their types and runtime must agree across
# objects), so those are set for the whole tree. Warnings are our own code's
# business: each of our targets gets them through dynlog_warnings.

# 64-bit time and file offsets on 32-bit targets: timestamps stay right after
# 2038-01-19 and log files over 2 GiB still have their size read.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

# Paths inside the project rather than the folders the build ran in, for
# __FILE__ (log lines name "src/...") and in debug information (the build
# folder, where compilers run, becomes "."): installed files hold no path of
# the build machine. The source folder's map comes last so that it wins for
# sources when the two folders are one (an in-source build).
add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}=. -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)

# DYNLOG_SANITIZE: empty, "address,undefined" or "thread".
set(DYNLOG_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(DYNLOG_SANITIZE)
  add_compile_options(-fsanitize=${DYNLOG_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${DYNLOG_SANITIZE})
endif()

# Warnings of the targets built from our own sources; errors with
# DYNLOG_WERROR, which the project's scripts and CI turn on. Off by default,
# so that a newer compiler's new warning does not break a device image build.
option(DYNLOG_WERROR "Make the project's warnings errors" OFF)
add_library(dynlog_warnings INTERFACE)
target_compile_options(dynlog_warnings INTERFACE -Wall -Wextra -Wformat=2
  $<$<BOOL:${DYNLOG_WERROR}>:-Werror>)

function(dynlog_warnings_on)
  foreach(target IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:dynlog_warnings>)
  endforeach()
endfunction()
