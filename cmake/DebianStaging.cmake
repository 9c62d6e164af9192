# SPDX-License-Identifier: MIT
# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) on the staged tree of each Debian
# package (cmake/Packaging.cmake), before the packages are made: what Debian
# asks of every binary package, whatever files its component installs.
#
#   - the libraries in the multiarch folder /usr/lib/<triplet>
#   - manual pages compressed (gzip -9n, no timestamp)
#   - usr/share/doc/<package>/copyright (machine-readable, the MIT licence)
#     and changelog.Debian.gz
#   - no .comment section in ELF files (the compiler's version strings)
#   - a lintian override for initial-upload-closes-no-bugs: the packages are
#     the project's own, not uploaded to Debian, and there is no bug for
#     their first changelog entry to close
#   - the store's folder (/var/lib/qz) in the tools' package
if(NOT CPACK_DYNLOG_LIBDIR STREQUAL CPACK_DYNLOG_MULTIARCH_LIBDIR)
  message(FATAL_ERROR "Debian packages install the libraries into the multiarch folder "
    "/usr/${CPACK_DYNLOG_MULTIARCH_LIBDIR}; this build installs them into "
    "${CPACK_DYNLOG_LIBDIR}: configure it with -DCMAKE_INSTALL_PREFIX=/usr (and, in a "
    "cross build, -DCMAKE_INSTALL_LIBDIR=${CPACK_DYNLOG_MULTIARCH_LIBDIR})")
endif()

file(READ "${CPACK_DYNLOG_LICENSE}" licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
# The licence text as a copyright file field: one blank at the start of each
# line, " ." for an empty one. Its title and copyright line are fields of
# their own.
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) ([^\n]*)\n\n" "" licence_text "${licence}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${licence}")
set(holder "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REPLACE "\n" "\n " licence_text "${licence_text}")
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: libqzdynlog

Files: *
Copyright: ${holder}
License: Expat

License: Expat
 ${licence_text}
")

foreach(entry IN LISTS CPACK_DYNLOG_PACKAGES)
  string(REPLACE ":" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  set(stage "${CPACK_TEMPORARY_DIRECTORY}/${component}")

  file(GLOB pages "${stage}/usr/share/man/man*/*")
  foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
      execute_process(COMMAND gzip -9nf "${page}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "gzip ${page} failed")
      endif()
    endif()
  endforeach()

  set(doc "${stage}/usr/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  file(WRITE "${doc}/copyright" "${copyright}")
  file(WRITE "${doc}/changelog.Debian"
    "libqzdynlog (${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}) unstable; urgency=medium\n\n"
    "  * Release ${CPACK_PACKAGE_VERSION}: CHANGELOG.md of the source tells what\n"
    "    changed.\n\n"
    " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_DYNLOG_CHANGELOG_DATE}\n")
  execute_process(COMMAND gzip -9nf "${doc}/changelog.Debian" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${doc}/changelog.Debian failed")
  endif()

  file(MAKE_DIRECTORY "${stage}/usr/share/lintian/overrides")
  file(WRITE "${stage}/usr/share/lintian/overrides/${package}"
    "# Not uploaded to Debian: no bug for the first changelog entry to close.\n"
    "${package}: initial-upload-closes-no-bugs\n")

  file(GLOB_RECURSE files LIST_DIRECTORIES false "${stage}/*")
  foreach(candidate IN LISTS files)
    if(IS_SYMLINK "${candidate}")
      continue()
    endif()
    file(READ "${candidate}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      execute_process(COMMAND "${CPACK_OBJCOPY_EXECUTABLE}" --remove-section=.comment "${candidate}"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "objcopy --remove-section=.comment ${candidate} failed")
      endif()
    endif()
  endforeach()

  if(component STREQUAL "tools" AND CPACK_DYNLOG_STORE_FOLDER)
    get_filename_component(folder "${CPACK_DYNLOG_STORE_FOLDER}" DIRECTORY)
    file(MAKE_DIRECTORY "${stage}${folder}")
  endif()
endforeach()
