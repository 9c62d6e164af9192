// SPDX-License-Identifier: MIT
#include "descriptor_write.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>

#include <cerrno>

#include "sys/cancellation_off.h"
#include "sys/errno_kept.h"
#include "sys/system_calls.h"
#include "write_all.h"

namespace dynlog {

namespace {

// write(2) of up to PIPE_BUF bytes once a poll says the pipe takes bytes,
// which it then takes without waiting (a pipe has room for at least that
// much once it polls writable); EAGAIN when it does not, EPIPE when its
// reader has gone.
ssize_t write_when_polled(int fd, const void *buf, std::size_t n) {
  struct pollfd pfd = {fd, POLLOUT, 0};
  int ready;
  {
    // poll is a cancellation point, and the caller holds the output lock.
    const CancellationOff no_cancel;
    ready = poll(&pfd, 1, 0);
  }
  if (ready < 0) return -1;
  if (ready == 0) {
    errno = EAGAIN;
    return -1;
  }
  if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
    errno = EPIPE;
    return -1;
  }
  return plain_write(fd, buf, n < PIPE_BUF ? n : PIPE_BUF);
}

// A terminal that cannot be written through a description of its own: room
// waited for, then a plain write.
std::size_t write_terminal_after_poll(int fd, const char *buf, std::size_t len, int budget_ms) {
  long long deadline_ns = 0;
  if (budget_ms == 0) {
    struct pollfd pfd = {fd, POLLOUT, 0};
    const CancellationOff no_cancel;
    if (poll(&pfd, 1, 0) != 1) {
      errno = EAGAIN;
      return 0;
    }
  } else if (!wait_writable(fd, &deadline_ns, budget_ms)) {
    return 0;
  }
  return write_counted(fd, buf, len);
}

std::size_t write_terminal(int fd, const char *buf, std::size_t len, int budget_ms) {
  // "/proc/self/fd/" and the descriptor, one digit (standard output or
  // error).
  char name[] = "/proc/self/fd/0";
  name[sizeof name - 2] = static_cast<char>('0' + fd);
  const int own = plain_open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return write_terminal_after_poll(fd, buf, len, budget_ms);
  const std::size_t done = write_counted_by(plain_write, own, buf, len, budget_ms);
  const ErrnoKept write_errno;
  plain_close(own);
  return done;
}

}  // namespace

std::size_t write_bounded(int fd, DescriptorKind kind, const char *buf, std::size_t len,
                          int budget_ms) {
  switch (kind) {
    case DescriptorKind::kPipe:
      return write_counted_by(write_when_polled, fd, buf, len, budget_ms);
    case DescriptorKind::kSocket:
      return write_counted_by(plain_send_no_wait, fd, buf, len, budget_ms);
    case DescriptorKind::kTerminal:
      return write_terminal(fd, buf, len, budget_ms);
    case DescriptorKind::kTerminalMaster:
      return write_terminal_after_poll(fd, buf, len, budget_ms);
    case DescriptorKind::kPlain:
      break;
  }
  return write_counted_by(plain_write, fd, buf, len, budget_ms);
}

}  // namespace dynlog
