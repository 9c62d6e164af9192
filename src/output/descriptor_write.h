// SPDX-License-Identifier: MIT
// One buffer written to a standard descriptor (the console, the library's
// own texts), bounded whatever the descriptor is, and never raising SIGPIPE.
//
// By the descriptor's kind (sys/descriptor_kind.h):
// - plain (a regular file, /dev/null, a device that is no terminal): one
//   write(2), as write_counted makes it;
// - a pipe or FIFO: each write of up to PIPE_BUF bytes follows a poll, which
//   says whether the pipe has room (a pipe that polls writable takes that
//   much without waiting) and whether its reader has gone (POLLERR: nothing
//   is written, so no SIGPIPE is raised). RWF_NOWAIT would save the poll
//   where the kernel has it for pipes (Linux 6.4), but its write still
//   raises SIGPIPE;
// - a socket: send(2) with MSG_DONTWAIT and MSG_NOSIGNAL, one system call;
// - a terminal: written through a description of its own, opened with
//   O_NONBLOCK from /proc/self/fd for the one write and closed after it
//   (the descriptor's own description is shared with the client and every
//   process that inherited it, and its flags are not the library's to
//   change). Where that open fails (no /proc, a terminal the process may
//   not open by name), and for a pseudo-terminal's master side, whose name
//   would open a new one, a poll waits for room first and the write is
//   plain: a line longer than the room the terminal then had can still
//   wait.
// A full descriptor is waited for budget_ms at most (0: not at all).
#ifndef DYNLOG_DESCRIPTOR_WRITE_H
#define DYNLOG_DESCRIPTOR_WRITE_H

#include <cstddef>

#include "sys/descriptor_kind.h"

namespace dynlog {

// Returns the bytes written; when not len, errno as write_counted sets it
// (EAGAIN: the budget ran out; EPIPE: the reader has gone).
std::size_t write_bounded(int fd, DescriptorKind kind, const char *buf, std::size_t len,
                          int budget_ms);

}  // namespace dynlog

#endif
