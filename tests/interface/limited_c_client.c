/* SPDX-License-Identifier: MIT */
/*
 * A C client of the rate-limited and once-only shorthands on their own
 * clock (CLOCK_MONOTONIC_COARSE), built as C99 (the __atomic builtins) and
 * as C11 (<stdatomic.h>): within one interval of an hour, a call site writes
 * its lines and suppresses the rest, a once-only one its first call only.
 */
#define _POSIX_C_SOURCE 200809L
#define DYNLOG_SOURCE_NAME "limited_c_client.c"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dyn_log.h"

int __log_level = DYNLOG_LEVEL_INFO;
int __log_to_console = 1;
int __log_to_file = 0;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

#define HOUR_MS 3600000u

static void log_storm(void) {
  for (int call = 0; call < 10; ++call) {
    DYNLOG_ERROR_RATELIMITED(2, HOUR_MS, "refused %d\n", call);
    DYNLOG_WARNING_ONCE("once %d\n", call);
    DYNLOG_DEBUG_RATELIMITED(1, HOUR_MS, "filtered %d\n", call);
  }
}

int main(void) {
  char path[] = "/tmp/dllXXXXXX";
  int fd = mkstemp(path);
  int saved = dup(2);
  char got[512] = {0};
  const char *expected =
      "limited_c_client.c: 27:   ERROR: refused 0\n"
      "limited_c_client.c: 28: WARNING: once 0\n"
      "limited_c_client.c: 27:   ERROR: refused 1\n";
  if (fd < 0 || saved < 0) return 2;
  dup2(fd, 2);
  log_storm();
  dup2(saved, 2);
  const ssize_t n = pread(fd, got, sizeof got - 1, 0);
  unlink(path);
  if (n < 0 || strcmp(got, expected) != 0) {
    fprintf(stderr, "unexpected console output:\n%s", got);
    return 1;
  }
  return 0;
}
