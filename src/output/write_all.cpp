// SPDX-License-Identifier: MIT
#include "write_all.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "shared/cancellation_off.h"

namespace dynlog {

namespace {

// How long a non-blocking descriptor (a pipe or FIFO nobody drains) may stay
// full before the line is given up, so that a stuck reader never stalls every
// thread that logs.
constexpr int kFullDescriptorWaitMs = 1000;

bool wait_writable(int fd) {
  // poll is a cancellation point, and the caller holds the output lock.
  const CancellationOff no_cancel;
  struct pollfd pfd = {fd, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&pfd, 1, kFullDescriptorWaitMs);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

std::size_t write_rest(int fd, const char *buf, std::size_t len, ssize_t done) {
  std::size_t written = 0;
  for (;;) {
    if (done > 0) {
      buf += done;
      len -= static_cast<std::size_t>(done);
      written += static_cast<std::size_t>(done);
      if (len == 0) return written;
    } else {
      // Nothing written: try again if interrupted, or once a full
      // descriptor has drained.
      const bool retry =
          done < 0 &&
          (errno == EINTR || ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)));
      if (!retry) return written;
    }
    done = plain_write(fd, buf, len);
  }
}

bool write_text(int fd, const char *text) { return write_all(fd, text, std::strlen(text)); }

}  // namespace dynlog
