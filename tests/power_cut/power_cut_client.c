/* SPDX-License-Identifier: MIT */
/*
 * power_cut_client - logs numbered lines through the library into FILE, one
 * every 5 ms, until it is killed (the power cut of scripts/test-power-cut.sh).
 *
 *   power_cut_client FILE
 *
 * Line N is an ERROR line when N is a multiple of kErrorEvery, an INFO line
 * otherwise; its message is "n=<N> t=<ms>", ms since the client started.
 * Once log_printf has returned from it the client prints
 * "returned <N> <ms>" on standard output (the console).
 */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "dyn_log.h"

int __log_level = DYNLOG_LEVEL_DEBUG;
int __log_to_console = 0;
int __log_to_file = 1;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];

enum { kErrorEvery = 60 }; /* 300 ms */

static long long ms_since(const struct timespec *start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)(now.tv_sec - start->tv_sec) * 1000 + (now.tv_nsec - start->tv_nsec) / 1000000;
}

int main(int argc, char **argv) {
  if (argc != 2 || strlen(argv[1]) >= sizeof __log_file_name) {
    fprintf(stderr, "usage: power_cut_client FILE (at most %d characters)\n",
            (int)sizeof __log_file_name - 1);
    return 2;
  }
  strcpy(__log_file_name, argv[1]);
  setvbuf(stdout, NULL, _IOLBF, 0);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const struct timespec pace = {0, 5000000};
  for (long n = 0;; ++n) {
    const int level = n % kErrorEvery == 0 ? DYNLOG_LEVEL_ERROR : DYNLOG_LEVEL_INFO;
    const long long ms = ms_since(&start);
    log_printf(level, "power_cut_client.c", (int)n, "n=%ld t=%lld\n", n, ms);
    printf("returned %ld %lld\n", n, ms);
    nanosleep(&pace, NULL);
  }
}
