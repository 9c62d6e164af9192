/* SPDX-License-Identifier: MIT */
/*
 * apply_and_print - a client process that applies one module's configuration
 * from the store named by QZ_STORE, once, and prints the four settings it
 * ends with:
 *
 *   apply_and_print MODULE EXEC INITIAL_LEVEL
 *   -> "level <n> console <0/1> file <0/1> name <text>\n" on standard output
 *
 * The settings start as INITIAL_LEVEL, console off, file off and an empty
 * name. The library's own messages follow them to standard error.
 */
#include <stdio.h>
#include <stdlib.h>

#include "dyn_log.h"

int __log_level = 0;
int __log_to_console = 0;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: apply_and_print MODULE EXEC INITIAL_LEVEL\n");
    return 2;
  }
  __log_level = atoi(argv[3]);
  if (dynlog_lib_init() != 0) return 1;
  set_log_level(true, argv[1], argv[2]);
  printf("level %d console %d file %d name %.*s\n", __log_level, __log_to_console, __log_to_file,
         (int)sizeof __log_file_name, __log_file_name);
  dynlog_lib_uninit();
  return 0;
}
