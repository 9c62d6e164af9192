/* SPDX-License-Identifier: MIT */
/* The version macros of the public header as a C client sees them. */
#include "dyn_log.h"

#if DYNLOG_VERSION_MAJOR < 1 || DYNLOG_VERSION_MINOR < 0 || DYNLOG_VERSION_PATCH < 0
#error "the version numbers are integer constants usable in #if"
#endif

const char *dynlog_c_version_string(void);
int dynlog_c_version_number(int which);

const char *dynlog_c_version_string(void) { return DYNLOG_VERSION_STRING; }

/* 0: major, 1: minor, 2: patch. */
int dynlog_c_version_number(int which) {
  const int numbers[] = {DYNLOG_VERSION_MAJOR, DYNLOG_VERSION_MINOR, DYNLOG_VERSION_PATCH};
  return numbers[which];
}
