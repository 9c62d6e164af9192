// SPDX-License-Identifier: MIT
#include "console_write.h"

#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <cerrno>

#include "file_status.h"
#include "number_text.h"
#include "shared/cancellation_off.h"
#include "shared/interface_texts.h"

namespace dynlog {

uint32_t console_plain_lines = 0;

namespace {

// Lines between two looks at what standard error is, should a client put
// another descriptor in its place.
constexpr uint32_t kLinesBetweenLooks = 256;

enum class ConsoleKind : uint8_t {
  kPlain,   // a terminal, a device, a regular file: plain writes
  kNoWait,  // a pipe, FIFO or socket: writes with RWF_NOWAIT
  kPolled,  // the same where the kernel has no RWF_NOWAIT for it
};

// Guarded by the output lock, but for dropped, which a thread that holds
// the lock already may count from a signal handler.
struct ConsoleState {
  ConsoleKind kind;
  bool cut_pending;     // the last line went out in part
  uint32_t dropped;     // lines not reported yet
  uint32_t lines_left;  // in kPolled, before the next look
};
ConsoleState console = {ConsoleKind::kPlain, false, 0, 0};

// write(2) that never waits: the kernel refuses with EAGAIN what it would
// wait for. From the current position (-1, -1), as write(2) writes.
ssize_t write_no_wait(int fd, const void *buf, std::size_t n) {
  struct iovec piece = {const_cast<void *>(buf), n};
  return static_cast<ssize_t>(
      plain_call::call(SYS_pwritev2, fd, reinterpret_cast<long>(&piece), 1, -1, -1, RWF_NOWAIT));
}

// write(2) of up to PIPE_BUF bytes once a poll says the descriptor takes
// bytes, which it then takes without waiting (a pipe has room for at least
// that much once it polls writable); EAGAIN when it does not.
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
  return plain_write(fd, buf, n < PIPE_BUF ? n : PIPE_BUF);
}

bool may_stall(int fd) {
  FileStatus st;
  return file_status(fd, &st) && (S_ISFIFO(st.mode) || S_ISSOCK(st.mode));
}

void look_at_console() {
  if (!may_stall(STDERR_FILENO)) {
    console.kind = ConsoleKind::kPlain;
  } else if (console.kind != ConsoleKind::kPolled) {
    console.kind = ConsoleKind::kNoWait;
  }
  console.lines_left = kLinesBetweenLooks;
}

// One bounded write of the console's kind; learns a kernel without
// RWF_NOWAIT for the descriptor.
std::size_t write_bounded(const char *buf, std::size_t len) {
  if (console.kind == ConsoleKind::kNoWait) {
    const ssize_t done = write_no_wait(STDERR_FILENO, buf, len);
    if (done >= 0 && static_cast<std::size_t>(done) == len) return len;
    if (done >= 0 || (errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)) {
      return write_rest(STDERR_FILENO, buf, len, done, write_no_wait);
    }
    console.kind = ConsoleKind::kPolled;
  }
  if (console.kind == ConsoleKind::kPolled) {
    return write_counted_by(write_when_polled, STDERR_FILENO, buf, len);
  }
  return write_counted(STDERR_FILENO, buf, len);
}

// The newline that ends a line cut short, then the count of lines dropped;
// true when all of it went out.
bool write_pending() {
  char text[sizeof texts::kLinesDroppedFormat + kMaxNumberText + 1];
  char *at = text;
  if (console.cut_pending) *at++ = '\n';
  const uint32_t dropped = __atomic_load_n(&console.dropped, __ATOMIC_RELAXED);
  if (dropped != 0) {
    // kLinesDroppedFormat: the prefix, the number, the rest.
    for (const char *f = texts::kLinesDroppedFormat; *f != '\0'; ++f) {
      if (f[0] == '%' && f[1] == 'u') {
        at = put_decimal(at, dropped);
        ++f;
      } else {
        *at++ = *f;
      }
    }
  }
  const auto len = static_cast<std::size_t>(at - text);
  const std::size_t done = write_bounded(text, len);
  if (done == len) {
    console.cut_pending = false;
    __atomic_fetch_sub(&console.dropped, dropped, __ATOMIC_RELAXED);
    return true;
  }
  // What went out of it in part is a line cut short too.
  if (done != 0) console.cut_pending = true;
  return false;
}

}  // namespace

void console_line_failed(std::size_t done) {
  // A line cut short, or one given up on a console that stayed full, is
  // reported; one the console refused (a closed descriptor, /dev/full) is
  // not: the console is not there to report to.
  const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
  if (done != 0) console.cut_pending = true;
  if (done != 0 || full) __atomic_fetch_add(&console.dropped, 1, __ATOMIC_RELAXED);
  console_plain_lines = 0;
}

std::size_t write_console_checked(const char *buf, std::size_t len) {
  if (console.kind == ConsoleKind::kPlain || console.lines_left == 0) look_at_console();
  --console.lines_left;
  if ((console.cut_pending || __atomic_load_n(&console.dropped, __ATOMIC_RELAXED) != 0) &&
      !write_pending()) {
    // Not written after what could not be: it would run on from a cut line,
    // or come before the report of the lines dropped before it.
    errno = EAGAIN;
    console_line_failed(0);
    return 0;
  }
  const std::size_t done = write_bounded(buf, len);
  if (done != len) {
    console_line_failed(done);
  } else if (console.kind == ConsoleKind::kPlain) {
    console_plain_lines = kLinesBetweenLooks;
  }
  return done;
}

std::size_t write_console_at(int, const char *buf, std::size_t len) {
  return write_console(buf, len);
}

void count_dropped_line() {
  __atomic_fetch_add(&console.dropped, 1, __ATOMIC_RELAXED);
  __atomic_store_n(&console_plain_lines, 0U, __ATOMIC_RELAXED);
}

}  // namespace dynlog
