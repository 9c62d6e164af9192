// SPDX-License-Identifier: MIT
// Hands a buffer to the operating system completely.
#ifndef DYNLOG_WRITE_ALL_H
#define DYNLOG_WRITE_ALL_H

#include <sys/types.h>

#include <cstddef>

#include "sys/system_calls.h"

namespace dynlog {

// One write system call as write(2) makes it: plain_write, or one of the
// console's bounded kinds (console_write.h).
using WriteCall = ssize_t (*)(int fd, const void *buf, std::size_t n);

// How long a descriptor may stay full before the rest of a buffer is given
// up: the budget of one buffer, from the first time the descriptor was
// found full, so that a reader that stopped reading never stalls every
// thread that logs for more than this per line.
constexpr int kFullDescriptorBudgetMs = 1000;

// The rest of write_counted after a first write that did not take every
// byte; returns the bytes written in all. Further writes are made with
// call; a full descriptor is waited for budget_ms at most (0: not at all).
// A descriptor whose reader has gone (the poll says POLLERR or POLLHUP)
// ends the attempt with EPIPE, without a write that would raise SIGPIPE.
std::size_t write_rest(int fd, const char *buf, std::size_t len, ssize_t done,
                       WriteCall call = plain_write, int budget_ms = kFullDescriptorBudgetMs);

// Writes all len bytes of buf to fd in as few writes as the kernel allows
// (one for a regular file, a terminal or a pipe up to its atomic size).
// Interrupted and short writes are resumed; a descriptor that stays full
// past kFullDescriptorBudgetMs, or any other error, ends the attempt.
// Returns the number of bytes written: len when every byte was; when not,
// errno is EAGAIN if the budget ran out, else the error's. Never a
// cancellation point. The first write is made inline: a line nearly always
// goes in one.
__attribute__((always_inline)) inline std::size_t write_counted(int fd, const char *buf,
                                                                std::size_t len) {
  if (len == 0) return 0;
  const ssize_t done = plain_write(fd, buf, len);
  if (done >= 0 && static_cast<std::size_t>(done) == len) return len;
  return write_rest(fd, buf, len, done);
}

// write_counted with the writes made by call, and the wait's budget.
std::size_t write_counted_by(WriteCall call, int fd, const char *buf, std::size_t len,
                             int budget_ms = kFullDescriptorBudgetMs);

// Waits until fd takes bytes again or the budget that ends at *deadline_ns
// (set at the first wait, budget_ms from then) is spent: false with EAGAIN
// then, with EPIPE when the descriptor's reader has gone.
bool wait_writable(int fd, long long *deadline_ns, int budget_ms);

// write_counted out of line, for a line's rare ways (LineSink).
std::size_t write_counted_at(int fd, const char *buf, std::size_t len);

// write_counted; true when every byte was written.
__attribute__((always_inline)) inline bool write_all(int fd, const char *buf, std::size_t len) {
  return write_counted(fd, buf, len) == len;
}

}  // namespace dynlog

#endif
