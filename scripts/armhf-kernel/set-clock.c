/* SPDX-License-Identifier: MIT */
/* Sets the ARM-kernel guest's clock (CLOCK_REALTIME) to the time given in
 * seconds since 1970 and prints it, in UTC: "set-clock 2208988800" makes it
 * 2040-01-01 00:00:00. Built with 64-bit time, so that times past
 * 2038-01-19 are set and printed as they are (the guest's busybox date has
 * a 32-bit time_t). */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: set-clock SECONDS\n");
    return 2;
  }
  const struct timespec at = {(time_t)strtoll(argv[1], NULL, 10), 0};
  if (clock_settime(CLOCK_REALTIME, &at) != 0) {
    perror("set-clock: clock_settime");
    return 1;
  }
  struct timespec now;
  struct tm utc;
  char text[64];
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || gmtime_r(&now.tv_sec, &utc) == NULL ||
      strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
    perror("set-clock: reading the clock back");
    return 1;
  }
  printf("%s\n", text);
  return 0;
}
