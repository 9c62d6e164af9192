// SPDX-License-Identifier: MIT
#include "write_all.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "sys/cancellation_off.h"
#include "sys/monotonic_clock.h"

namespace dynlog {

bool wait_writable(int fd, long long *deadline_ns, int budget_ms) {
  if (*deadline_ns == 0) {
    *deadline_ns = monotonic_ns() + static_cast<long long>(budget_ms) * 1000000LL;
  }
  // poll is a cancellation point, and the caller holds the output lock.
  const CancellationOff no_cancel;
  struct pollfd pfd = {fd, POLLOUT, 0};
  for (;;) {
    const long long left_ns = *deadline_ns - monotonic_ns();
    if (left_ns <= 0) {
      // Told apart from other failures by the callers.
      errno = EAGAIN;
      return false;
    }
    const int ready = poll(&pfd, 1, static_cast<int>((left_ns + 999999) / 1000000));
    if (ready > 0) {
      if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0) return true;
      errno = EPIPE;
      return false;
    }
    if (ready < 0 && errno != EINTR) return false;
  }
}

std::size_t write_rest(int fd, const char *buf, std::size_t len, ssize_t done, WriteCall call,
                       int budget_ms) {
  std::size_t written = 0;
  long long deadline_ns = 0;
  for (;;) {
    if (done > 0) {
      buf += done;
      len -= static_cast<std::size_t>(done);
      written += static_cast<std::size_t>(done);
      if (len == 0) return written;
    } else {
      // Nothing written: try again if interrupted, or once a full
      // descriptor has drained within the budget.
      const bool retry = done < 0 && (errno == EINTR ||
                                      ((errno == EAGAIN || errno == EWOULDBLOCK) && budget_ms > 0 &&
                                       wait_writable(fd, &deadline_ns, budget_ms)));
      if (!retry) return written;
    }
    done = call(fd, buf, len);
  }
}

std::size_t write_counted_by(WriteCall call, int fd, const char *buf, std::size_t len,
                             int budget_ms) {
  if (len == 0) return 0;
  const ssize_t done = call(fd, buf, len);
  if (done >= 0 && static_cast<std::size_t>(done) == len) return len;
  return write_rest(fd, buf, len, done, call, budget_ms);
}

std::size_t write_counted_at(int fd, const char *buf, std::size_t len) {
  return write_counted(fd, buf, len);
}

}  // namespace dynlog
