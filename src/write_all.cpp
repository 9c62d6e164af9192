#include "write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace dynlog {

namespace {

// How long a non-blocking descriptor (a pipe or FIFO nobody drains) may stay
// full before the line is given up, so that a stuck reader never stalls every
// thread that logs.
constexpr int kFullDescriptorWaitMs = 1000;

bool wait_writable(int fd) {
  struct pollfd pfd = {fd, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&pfd, 1, kFullDescriptorWaitMs);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool write_all(int fd, const char *buf, std::size_t len) {
  while (len > 0) {
    const ssize_t done = write(fd, buf, len);
    if (done > 0) {
      buf += done;
      len -= static_cast<std::size_t>(done);
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(fd)) continue;
    return false;
  }
  return true;
}

bool write_text(int fd, const char *text) { return write_all(fd, text, std::strlen(text)); }

}  // namespace dynlog
