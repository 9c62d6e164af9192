/* SPDX-License-Identifier: MIT */
/* The floor of a filtered message: a variadic call into a shared library of
 * its own that does nothing, so it pays the same cross-library call as
 * log_printf. */
#ifndef DYNLOG_BENCH_EMPTY_CALL_H
#define DYNLOG_BENCH_EMPTY_CALL_H

#ifdef __cplusplus
extern "C" {
#endif

void bench_empty_call(int log_level, const char *fname, int lineno, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif

#endif
