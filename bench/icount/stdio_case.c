/* SPDX-License-Identifier: MIT */
/* The naive way a logger could be written with stdio, as a baseline. */
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "case_support.h"
#include "client_cases.h"
#include "dyn_log.h"
#include "icount_marks.h"

__attribute__((noinline, format(printf, 4, 5))) static void stdio_log(const char *path,
                                                                      const char *fname, int lineno,
                                                                      const char *fmt, ...) {
  FILE *file = fopen(path, "a+");
  if (file == NULL) return;
  const time_t now = time(NULL);
  struct tm local;
  char stamp[32] = "";
  if (localtime_r(&now, &local) != NULL) strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  fprintf(file, "%s (%d):%s:%d\t%s: ", stamp, (int)getpid(), fname, lineno, ICOUNT_LABEL);
  va_list ap;
  va_start(ap, fmt);
  vfprintf(file, fmt, ap);
  va_end(ap);
  fflush(file);
  fclose(file);
  struct stat st;
  (void)stat(path, &st);
}

static bool naive_stdio(int messages) {
  for (int i = 0; i < messages; ++i) {
    ICOUNT_MEASURE(stdio_log(icount_log_path(), ICOUNT_FNAME, ICOUNT_LINE, ICOUNT_FORMAT,
                             ICOUNT_NUMBER, ICOUNT_TEXT));
  }
  return icount_log_has_lines(messages);
}

const struct icount_case icount_stdio_cases[] = {
    {"naive_stdio", naive_stdio},
    {NULL, NULL},
};
