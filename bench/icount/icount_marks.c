/* SPDX-License-Identifier: MIT */
#include "icount_marks.h"

/* One instruction each (the return), in a file of their own so that no call
 * to them is optimised away or moved. */
__attribute__((noinline)) void icount_begin(void) { __asm__ volatile("" ::: "memory"); }
__attribute__((noinline)) void icount_end(void) { __asm__ volatile("" ::: "memory"); }
