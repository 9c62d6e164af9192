// SPDX-License-Identifier: MIT
// What a descriptor is, as far as a writer to it cares.
#ifndef DYNLOG_DESCRIPTOR_KIND_H
#define DYNLOG_DESCRIPTOR_KIND_H

#include <sys/stat.h>

#include "sys/file_status.h"

namespace dynlog {

// True for a pipe, FIFO or socket: a descriptor whose writes wait, for as
// long as its reader does not read, once it is full. A terminal, a device or
// a regular file takes a write whatever its reader does (a terminal stopped
// by flow control aside). False too when the descriptor cannot be looked at.
inline bool may_stall_writes(int fd) {
  FileStatus st;
  return file_status(fd, &st) && (S_ISFIFO(st.mode) || S_ISSOCK(st.mode));
}

}  // namespace dynlog

#endif
