// SPDX-License-Identifier: MIT
// The calling thread's kernel thread id, the value the output lock's futex
// word holds while the thread owns it (output_lock.h).
//
// The id is read from the kernel once per thread and kept in a thread-local
// word of the initial-exec model: the library's few bytes lie in the static
// TLS block, at an offset fixed when the library is loaded, so reading the
// word on armhf is the thread register, the offset from the GOT and one
// load, with no call to __tls_get_addr.
//
// fork() copies the forking thread's word into the child, whose thread has
// another id: the child's fork handler renews it (config/configuration_lock.cpp)
// before anything in the child takes the lock. Threads the child starts
// later begin with a zero word and read their own id.
//
// A vfork child shares its parent's memory and so this word: it reads its
// own id but never keeps it there (thread_id.cpp). Where the parent thread
// had kept its id, the child uses that one; the output lock copes with a
// child that holds it under its parent thread's id (output_lock.cpp).
#ifndef DYNLOG_THREAD_ID_H
#define DYNLOG_THREAD_ID_H

#include <cstdint>

namespace dynlog {

// 0 until the thread's first look; then its id.
extern __thread uint32_t cached_thread_id __attribute__((tls_model("initial-exec")));

// Reads the id from the kernel (gettid) and keeps it, except in a vfork
// child.
uint32_t fetch_thread_id();

inline uint32_t current_thread_id() {
  const uint32_t id = cached_thread_id;
  return __builtin_expect(id != 0, 1) ? id : fetch_thread_id();
}

// Reads the id again: called in the child after fork(), once the
// process id is renewed.
inline void renew_thread_id() { fetch_thread_id(); }

}  // namespace dynlog

#endif
