# SPDX-License-Identifier: MIT
# The one way the tests declare a test program or a test:
#
#   dynlog_test(<name> GTEST|PROGRAM|HELPER|RUN
#     [SOURCES <file>...]         default: <name>.cpp or <name>.c
#     [LIBRARIES <library>...]    linked privately
#     [INCLUDES <folder>...]      private include folders (the library's
#                                 internals for tests of its own objects)
#     [DEFINITIONS <definition>...]
#     [DEPENDS <target>...]       programs the test starts
#     [COMMAND <argument>...]     RUN: the command line
#     [DISCOVERY_MODE <mode>] [WORKING_DIRECTORY <folder>] [TEST_PREFIX <prefix>]
#     [LOAD]
#     [PROPERTIES <property> <value>...])
#
#   GTEST    a GoogleTest program (gtest_main linked); its tests are listed
#            by gtest_discover_tests, with PROPERTIES set on each of them
#   PROGRAM  a program that is one test, passed when it exits 0
#   HELPER   a program the tests start, not a test itself
#   RUN      a test that runs COMMAND (a script, a compiler, valgrind on a
#            program declared here), with no program of its own
#
#   LOAD     the tests run under load (many processes and threads, forks,
#            signals, injected faults; sizes follow DYNLOG_TEST_SCALE, see
#            support/test_scale.h): each may take up to
#            DYNLOG_LOAD_TEST_TIMEOUT seconds, whatever ctest's --timeout
#
# Every program is compiled with the project's warnings.
set(DYNLOG_LOAD_TEST_TIMEOUT 300)
function(dynlog_test name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "LOAD"
    "DISCOVERY_MODE;WORKING_DIRECTORY;TEST_PREFIX"
    "SOURCES;LIBRARIES;INCLUDES;DEFINITIONS;DEPENDS;COMMAND;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "dynlog_test(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT kind MATCHES "^(GTEST|PROGRAM|HELPER|RUN)$")
    message(FATAL_ERROR "dynlog_test(${name}): kind ${kind} is not GTEST, PROGRAM, HELPER or RUN")
  endif()
  if(arg_LOAD)
    list(PREPEND arg_PROPERTIES TIMEOUT ${DYNLOG_LOAD_TEST_TIMEOUT})
  endif()
  if(NOT kind STREQUAL RUN)
    dynlog_test_program(${name} ${kind})
    if(NOT kind STREQUAL PROGRAM)
      return()
    endif()
    set(arg_COMMAND ${name})
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  if(arg_PROPERTIES)
    set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
  endif()
endfunction()

# The program of dynlog_test, in its scope (the arg_ variables); a GoogleTest
# program's tests listed.
macro(dynlog_test_program name kind)
  if(NOT arg_SOURCES)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
      set(arg_SOURCES ${name}.cpp)
    else()
      set(arg_SOURCES ${name}.c)
    endif()
  endif()
  add_executable(${name} ${arg_SOURCES})
  if("${kind}" STREQUAL "GTEST")
    list(APPEND arg_LIBRARIES GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  if(arg_INCLUDES)
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
  endif()
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  if(arg_DEPENDS)
    add_dependencies(${name} ${arg_DEPENDS})
  endif()
  dynlog_warnings_on(${name})

  if("${kind}" STREQUAL "GTEST")
    set(discovery DISCOVERY_TIMEOUT 60)
    foreach(option DISCOVERY_MODE WORKING_DIRECTORY TEST_PREFIX PROPERTIES)
      if(arg_${option})
        list(APPEND discovery ${option} ${arg_${option}})
      endif()
    endforeach()
    gtest_discover_tests(${name} ${discovery})
  endif()
endmacro()
