# Flags of the project's builds.
#
# Every translation unit is compiled with the same file offset and time
# sizes and the same sanitizers (their types and runtime must agree across
# objects), so those are set for the whole tree. Warnings are our own code's
# business: each of our targets gets them through dynlog_warnings.

# 64-bit time and file offsets on 32-bit targets: timestamps stay right after
# 2038-01-19 and log files over 2 GiB still have their size read.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)

# __FILE__ as a path inside the project, so log lines name "src/..." and not
# the folder the build ran in.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# DYNLOG_SANITIZE: empty, "address,undefined" or "thread".
set(DYNLOG_SANITIZE "" CACHE STRING "Sanitizers to build with (address,undefined | thread)")
if(DYNLOG_SANITIZE)
  add_compile_options(-fsanitize=${DYNLOG_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${DYNLOG_SANITIZE})
endif()

# Warnings, as errors, of the targets built from our own sources.
add_library(dynlog_warnings INTERFACE)
target_compile_options(dynlog_warnings INTERFACE -Wall -Wextra -Werror -Wformat=2)

function(dynlog_warnings_on)
  foreach(target IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:dynlog_warnings>)
  endforeach()
endfunction()
