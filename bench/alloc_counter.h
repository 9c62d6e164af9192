/* SPDX-License-Identifier: MIT */
/* Counts the heap allocations made by the calling thread. */
#ifndef DYNLOG_BENCH_ALLOC_COUNTER_H
#define DYNLOG_BENCH_ALLOC_COUNTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Allocations (malloc, calloc, realloc, the aligned ones, and so operator new)
 * made by this thread since it started. */
unsigned long bench_thread_allocations(void);

#ifdef __cplusplus
}
#endif

#endif
