/* SPDX-License-Identifier: MIT */
/*
 * A C client: includes <syslog.h> beside the library's header, defines the
 * four settings, logs through the shorthands and log_printf, and checks the
 * console bytes it produced.
 */
#define _POSIX_C_SOURCE 200809L

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include "dyn_log.h"

int __log_level = DYNLOG_LEVEL_INFO;
int __log_to_console = 1;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

static int syslog_levels_still_there(void) {
  return LOG_DEBUG != LOG_ERR && LOG_INFO != LOG_WARNING;
}

int main(void) {
  char path[] = "/tmp/dlcXXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  char got[512] = {0};
  ssize_t n;
  const char *expected =
      "c_client.c: 7: WARNING: w 1\n"
      "c_client.c: 8:   ERROR: e two\n"
      "c_client.c: 9:    INFO: i\n";
  if (fd < 0 || saved < 0 || !syslog_levels_still_there()) return 2;
  dup2(fd, 2);
  DYNLOG_DEBUG("dropped %d\n", 0);
  log_printf(DYNLOG_LEVEL_WARNING, "c_client.c", 7, "w %d\n", 1);
  log_printf(DYNLOG_LEVEL_ERROR, "c_client.c", 8, "e %s\n", "two");
  log_printf(DYNLOG_LEVEL_INFO, "c_client.c", 9, "i\n");
  dup2(saved, 2);
  n = pread(fd, got, sizeof got - 1, 0);
  unlink(path);
  if (n < 0 || strcmp(got, expected) != 0) {
    fprintf(stderr, "unexpected console output:\n%s", got);
    return 1;
  }
  return 0;
}
