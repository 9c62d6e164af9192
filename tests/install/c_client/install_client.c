/* SPDX-License-Identifier: MIT */
/*
 * A C client of an installed libqzdynlog, built through pkg-config. It takes
 * module Mov's logging configuration from the store named by $QZ_STORE and
 * logs one message that passes the configured threshold (warning) and one
 * that does not. The message's argument is a short heap text at an odd
 * offset, as a daemon's often are, so that a run under valgrind's memcheck
 * meets the library's word reads.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <dyn_log.h>

int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 0;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

int main(void) {
  char *language = malloc(3);
  int status;
  if (language == NULL || dynlog_lib_init() != 0) return 1;
  memcpy(language, "-C", 3);
  set_log_level(true, "Mov", "install_client_c");
  DYNLOG_INFO("below the threshold %d\n", __log_level);
  log_printf(DYNLOG_LEVEL_WARNING, "install_client.c", 7, "installed %s client\n", language + 1);
  status = dynlog_lib_uninit() == 0 ? 0 : 1;
  free(language);
  return status;
}
