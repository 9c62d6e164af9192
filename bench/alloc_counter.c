/* SPDX-License-Identifier: MIT */
/* Allocation functions of the benchmark program: they count each call and
 * hand it to the C library's own allocator. Defined in the executable, they
 * take the place of the C library's for every shared library the program
 * loads, libqzdynlog included. */
#include "alloc_counter.h"

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void *__libc_memalign(size_t alignment, size_t size);
extern void __libc_free(void *ptr);

/* Initial-exec storage of the executable itself: reading it never allocates. */
static __thread unsigned long thread_allocations;

unsigned long bench_thread_allocations(void) { return thread_allocations; }

void *malloc(size_t size) {
  ++thread_allocations;
  return __libc_malloc(size);
}

void *calloc(size_t count, size_t size) {
  ++thread_allocations;
  return __libc_calloc(count, size);
}

void *realloc(void *ptr, size_t size) {
  ++thread_allocations;
  return __libc_realloc(ptr, size);
}

void *memalign(size_t alignment, size_t size) {
  ++thread_allocations;
  return __libc_memalign(alignment, size);
}

void *aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void **out, size_t alignment, size_t size) {
  void *p = memalign(alignment, size);
  if (p == NULL) return ENOMEM;
  *out = p;
  return 0;
}

void free(void *ptr) { __libc_free(ptr); }
