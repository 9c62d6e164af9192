# SPDX-License-Identifier: MIT
# Manual pages, installed under share/man: dyn_log(3) with the library's
# development files, and qzcfg(1) and qzlog(1) with the tools (component
# "tools"), qzcfg's made from man/qzcfg.1.in with the store the tool opens by
# default.
#
#   DYNLOG_MANUAL_PAGES  the pages this build installs (for their lint test)
#   DYNLOG_QZCFG_MANUAL  qzcfg.1 as made, when the tool is built
set(DYNLOG_MANUAL_PAGES ${PROJECT_SOURCE_DIR}/man/dyn_log.3)
install(FILES ${PROJECT_SOURCE_DIR}/man/dyn_log.3
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
  COMPONENT development)

if(TARGET qzcfg)
  set(DYNLOG_QZCFG_MANUAL ${PROJECT_BINARY_DIR}/man/qzcfg.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/qzcfg.1.in ${DYNLOG_QZCFG_MANUAL} @ONLY)
  list(APPEND DYNLOG_MANUAL_PAGES ${DYNLOG_QZCFG_MANUAL})
  install(FILES ${DYNLOG_QZCFG_MANUAL}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tools)
endif()

# qzlog(1) with the tool, in the same component as qzcfg.
if(TARGET qzlog)
  list(APPEND DYNLOG_MANUAL_PAGES ${PROJECT_SOURCE_DIR}/man/qzlog.1)
  install(FILES ${PROJECT_SOURCE_DIR}/man/qzlog.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tools)
endif()
