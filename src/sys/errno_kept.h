// SPDX-License-Identifier: MIT
// Keeps the caller's errno across a call into the library.
#ifndef DYNLOG_ERRNO_KEPT_H
#define DYNLOG_ERRNO_KEPT_H

#include <cerrno>

namespace dynlog {

// Every entry point leaves errno as its caller had it, whatever the library's
// own system calls did meanwhile: declared first in each, so that it is put
// back last.
class ErrnoKept {
 public:
  ErrnoKept() : saved_(errno) {}
  ~ErrnoKept() { errno = saved_; }
  ErrnoKept(const ErrnoKept &) = delete;
  ErrnoKept &operator=(const ErrnoKept &) = delete;

  // The caller's value.
  int value() const { return saved_; }

 private:
  int saved_;
};

}  // namespace dynlog

#endif
