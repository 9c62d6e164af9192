// SPDX-License-Identifier: MIT
// Keeps fork() from splitting a read: while any thread is inside a store
// read, fork() waits, so a child never inherits a handle mid-use (a locked
// mutex, a half-stepped statement).
#ifndef QZLIB_FORK_GUARD_H
#define QZLIB_FORK_GUARD_H

namespace qzimpl {

// Registers the fork handlers once per process (done when the library is
// loaded); cheap after the first call.
void install_fork_guard();

// Held for the whole of one read.
class ReadScope {
 public:
  ReadScope();
  ~ReadScope();
  ReadScope(const ReadScope &) = delete;
  ReadScope &operator=(const ReadScope &) = delete;
};

}  // namespace qzimpl

#endif
