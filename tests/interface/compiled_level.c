/* SPDX-License-Identifier: MIT */
/*
 * A client built with DYNLOG_COMPILED_LEVEL at warning and a source name of
 * its own. Alone it checks that the shorthands below warning evaluate no
 * argument and write nothing, and that the others write their lines under
 * that source name, the rate-limited and once-only ones alike; compiled to an object, its format
 * texts show which shorthands were compiled in (compiled_level_object.sh).
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef DYNLOG_SOURCE_NAME
#define DYNLOG_SOURCE_NAME "short-name.c"
#endif
#include "dyn_log.h"

int __log_level = 0;
int __log_to_console = 1;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

static int evaluated;

static int counted(void) { return ++evaluated; }

static void log_each_level(void) {
  int only_for_debug = 7; /* used by a compiled-out shorthand only: no warning */
  DYNLOG_DEBUG("compiled-out debug text %d %d\n", counted(), only_for_debug);
  DYNLOG_INFO("compiled-out info text %d\n", counted());
  DYNLOG_WARNING("compiled-in warning text %d\n", counted());
  DYNLOG_ERROR("compiled-in error text %d\n", counted());
}

static void log_each_limited_level(void) {
  int debug_lines = 3; /* used by a compiled-out shorthand only: no warning */
  DYNLOG_DEBUG_RATELIMITED(debug_lines, 1000, "compiled-out debug rate text %d\n", counted());
  DYNLOG_INFO_RATELIMITED(3, 1000, "compiled-out info rate text %d\n", counted());
  DYNLOG_WARNING_RATELIMITED(3, 1000, "compiled-in warning rate text %d\n", counted());
  DYNLOG_ERROR_RATELIMITED(3, 1000, "compiled-in error rate text %d\n", counted());
  DYNLOG_DEBUG_ONCE("compiled-out debug once text %d\n", counted());
  DYNLOG_INFO_ONCE("compiled-out info once text %d\n", counted());
  DYNLOG_WARNING_ONCE("compiled-in warning once text %d\n", counted());
  DYNLOG_ERROR_ONCE("compiled-in error once text %d\n", counted());
}

int main(void) {
  FILE *captured = tmpfile();
  if (captured == NULL || dup2(fileno(captured), STDERR_FILENO) < 0) return 2;
  log_each_level();
  log_each_limited_level();
  char text[512] = {0};
  rewind(captured);
  const size_t got = fread(text, 1, sizeof text - 1, captured);
  const char *expected =
      "short-name.c: 32: WARNING: compiled-in warning text 1\n"
      "short-name.c: 33:   ERROR: compiled-in error text 2\n"
      "short-name.c: 40: WARNING: compiled-in warning rate text 3\n"
      "short-name.c: 41:   ERROR: compiled-in error rate text 4\n"
      "short-name.c: 44: WARNING: compiled-in warning once text 5\n"
      "short-name.c: 45:   ERROR: compiled-in error once text 6\n";
  if (evaluated != 6 || got != strlen(expected) || strcmp(text, expected) != 0) {
    printf("evaluated %d arguments (expected 6); wrote:\n%s", evaluated, text);
    return 1;
  }
  return 0;
}
