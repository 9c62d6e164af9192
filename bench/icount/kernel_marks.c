/* SPDX-License-Identifier: MIT */
/* The marks of the clients run on the ARM kernel with -icount shift=0
 * (bench/icount/kernel-run.sh), where the guest's clock advances one
 * nanosecond per instruction executed, in user space and in the kernel
 * alike. Each mark reads the clock; the time between the marks of every
 * message but the first (which also pays lazy binding and first use) is
 * added up and printed at exit as
 *   icount-kernel: MESSAGES NANOSECONDS
 * The "nothing" case gives the marks' own share.
 *
 * With ICOUNT_CONSOLE=pipe, standard error is a pipe of 8 MiB that nothing
 * reads while the client runs, so that a line to it costs the writer's
 * share alone. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "icount_marks.h"

static long long started;
static long long total;
static long messages;

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

__attribute__((noinline)) void icount_begin(void) { started = now_ns(); }

__attribute__((noinline)) void icount_end(void) {
  const long long took = now_ns() - started;
  if (messages++ > 0) total += took;
}

__attribute__((constructor)) static void console_as_asked(void) {
  const char *console = getenv("ICOUNT_CONSOLE");
  if (console == NULL || strcmp(console, "pipe") != 0) return;
  int ends[2];
  if (pipe(ends) != 0 || fcntl(ends[1], F_SETPIPE_SZ, 8 << 20) < 0 ||
      dup2(ends[1], STDERR_FILENO) < 0) {
    printf("icount-kernel: no console pipe\n");
    exit(1);
  }
  close(ends[1]);
  /* The reading end stays open, unread, until the client exits. */
}

__attribute__((destructor)) static void report(void) {
  printf("icount-kernel: %ld %lld\n", messages > 0 ? messages - 1 : 0, total);
  fflush(stdout);
}
