/* SPDX-License-Identifier: MIT */
/* A thread that logs without pause with asynchronous cancellation, for the
 * cancellation tests. Written in C: a request acted on at any instruction of
 * it unwinds it, where a C++ frame with cleanups, interrupted between two
 * calls, would end the process (std::terminate). */
#ifndef DYNTEST_CANCELLED_LOOPER_H
#define DYNTEST_CANCELLED_LOOPER_H

#include <pthread.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CancelledLooper {
  pthread_t thread;
  int in_line;    /* 1 while a log_printf call is in progress (atomically) */
  int turn;       /* lines begun */
  int cleaned_up; /* set by its cleanup handler, as it was cancelled */
};

/* The thread's body: arg is its CancelledLooper. Lines of 2,000 bytes, by
 * turns through the library's formatter and the C library's. */
void *log_until_cancelled(void *arg);

#ifdef __cplusplus
}
#endif

#endif
