/* SPDX-License-Identifier: MIT */
#include "empty_call.h"

__attribute__((visibility("default"))) void bench_empty_call(int log_level, const char *fname,
                                                             int lineno, const char *fmt, ...) {
  (void)log_level;
  (void)fname;
  (void)lineno;
  (void)fmt;
}
