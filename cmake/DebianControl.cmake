# SPDX-License-Identifier: MIT
# Run by cpack (CPACK_POST_BUILD_SCRIPTS) on the packages it made
# (cmake/Packaging.cmake), for what CPack's DEB generator cannot say:
#
#   - Multi-Arch: same for the libraries and their development and debug
#     packages, foreign for the tools
#   - the ldconfig trigger (DEBIAN/triggers: activate-noawait ldconfig) in
#     place of the postinst and postrm scripts CPack writes to run ldconfig
#     in a package with a shared library in /usr/lib
#   - in a debug symbols package (.ddeb), usr/share/doc/<package>-dbgsym, a
#     link to the documentation of the package it belongs to (on which it
#     depends, version for version), as Debian's own have
#   - DEBIAN/md5sums made anew from the files (CPack's own list in a .ddeb
#     names them by their paths in the build folder)
#
# Each package is unpacked with dpkg-deb and built again.
find_program(DPKG_DEB dpkg-deb REQUIRED)
# CPack's scripts, blank lines left out.
set(ldconfig_postinst "#!/bin/sh\nset -e\nif [ \"$1\" = \"configure\" ]; then\n\tldconfig\nfi\n")
set(ldconfig_postrm "#!/bin/sh\nset -e\nif [ \"$1\" = \"remove\" ]; then\n\tldconfig\nfi\n")

foreach(file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT file MATCHES "\\.d?deb$")
    continue()
  endif()
  set(tree "${file}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND "${DPKG_DEB}" -R "${file}" "${tree}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -R ${file} failed")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX MATCH "(^|\n)Package: ([^\n]*)" ignored "${control}")
  set(package "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "-dbgsym$" "" parent "${package}")

  string(REGEX REPLACE "\n+$" "" control "${control}")
  foreach(entry IN LISTS CPACK_DYNLOG_PACKAGES)
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 1 name)
    list(GET fields 2 multiarch)
    if(name STREQUAL parent AND NOT control MATCHES "\nMulti-Arch: ")
      string(APPEND control "\nMulti-Arch: ${multiarch}")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/control" "${control}\n")

  # CPack's ldconfig scripts give way to the trigger.
  set(calls_ldconfig FALSE)
  foreach(script postinst postrm)
    if(EXISTS "${tree}/DEBIAN/${script}")
      file(READ "${tree}/DEBIAN/${script}" text)
      string(REGEX REPLACE "\n\n+" "\n" text "${text}")
      if(text STREQUAL "${ldconfig_${script}}")
        file(REMOVE "${tree}/DEBIAN/${script}")
        set(calls_ldconfig TRUE)
      else()
        message(FATAL_ERROR "${file}: ${script} is not the ldconfig call this script replaces:\n${text}")
      endif()
    endif()
  endforeach()
  if(calls_ldconfig)
    file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
  endif()

  if(NOT package STREQUAL parent)
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${parent}" "${tree}/usr/share/doc/${package}" SYMBOLIC)
  endif()

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
  list(SORT files)
  set(md5sums "")
  foreach(member IN LISTS files)
    if(member MATCHES "^DEBIAN/" OR IS_SYMLINK "${tree}/${member}")
      continue()
    endif()
    file(MD5 "${tree}/${member}" sum)
    string(APPEND md5sums "${sum}  ${member}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zxz -b "${tree}" "${file}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb -b ${tree} failed")
  endif()
  file(REMOVE_RECURSE "${tree}")
endforeach()
