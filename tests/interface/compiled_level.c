/* SPDX-License-Identifier: MIT */
/*
 * A client built with DYNLOG_COMPILED_LEVEL at warning and a source name of
 * its own. Alone it checks that the shorthands below warning evaluate no
 * argument and write nothing, and that the others write their lines under
 * that source name; compiled to an object, its format texts show which
 * shorthands were compiled in (compiled_level_object.sh).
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

int main(void) {
  FILE *captured = tmpfile();
  if (captured == NULL || dup2(fileno(captured), STDERR_FILENO) < 0) return 2;
  log_each_level();
  char text[256] = {0};
  rewind(captured);
  const size_t got = fread(text, 1, sizeof text - 1, captured);
  const char *expected =
      "short-name.c: 32: WARNING: compiled-in warning text 1\n"
      "short-name.c: 33:   ERROR: compiled-in error text 2\n";
  if (evaluated != 2 || got != strlen(expected) || strcmp(text, expected) != 0) {
    printf("evaluated %d arguments (expected 2); wrote:\n%s", evaluated, text);
    return 1;
  }
  return 0;
}
