/* SPDX-License-Identifier: MIT */
/*
 * A C client with a syscall() of its own, which answers every call with
 * ENOSYS and makes none: the library's lines still reach the console and
 * the file, byte for byte, since the library makes its system calls itself
 * (src/sys/system_calls.h). Exits 0 when both lines are as expected.
 */
#define _GNU_SOURCE

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dyn_log.h"

int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 1;
int __log_to_file = 1;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

static int own_calls;

/* The client's own, for its own ends: it never reaches the kernel. */
long syscall(long number, ...) {
  (void)number;
  ++own_calls;
  errno = ENOSYS;
  return -1;
}

/* The whole of a file, at most cap - 1 bytes, terminated. */
static size_t read_all(const char *path, char *out, size_t cap) {
  size_t len = 0;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  for (;;) {
    ssize_t n = read(fd, out + len, cap - 1 - len);
    if (n <= 0) break;
    len += (size_t)n;
  }
  close(fd);
  out[len] = '\0';
  return len;
}

int main(void) {
  char dir[] = "/tmp/dlsXXXXXX";
  char console_path[64];
  char expected[128];
  char got[256];
  size_t len;
  int console;
  if (mkdtemp(dir) == NULL) return 2;
  snprintf(console_path, sizeof console_path, "%s/console", dir);
  snprintf(__log_file_name, sizeof __log_file_name, "%s/s.log", dir);
  console = open(console_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (console < 0 || dup2(console, 2) < 0) return 2;

  log_printf(DYNLOG_LEVEL_INFO, "own.c", 7, "line %d of %s\n", 1, "a client");

  len = read_all(console_path, got, sizeof got);
  if (strcmp(got, "own.c: 7:    INFO: line 1 of a client\n") != 0) {
    printf("console: \"%s\"\n", got);
    return 1;
  }
  /* "<stamp> (<pid>):own.c:7\t   INFO: line 1 of a client\n" */
  snprintf(expected, sizeof expected, " (%d):own.c:7\t   INFO: line 1 of a client\n",
           (int)getpid());
  len = read_all(__log_file_name, got, sizeof got);
  if (len != 19 + strlen(expected) || strcmp(got + 19, expected) != 0) {
    printf("file: \"%s\"\n", got);
    return 1;
  }
  if (own_calls != 0) {
    printf("the client's syscall() was called %d times\n", own_calls);
    return 1;
  }
  unlink(__log_file_name);
  unlink(console_path);
  rmdir(dir);
  return 0;
}
