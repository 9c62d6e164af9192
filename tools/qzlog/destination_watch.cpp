// SPDX-License-Identifier: MIT
// The library's system-call hook as qzlog defines it: the C library's
// syscall(), watched (destination_watch.h).
#include "destination_watch.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/interface_texts.h"
#include "sys/system_call_hook.h"

namespace qzlog {
namespace {

using PollFunction = int (*)(struct pollfd *, nfds_t, int);

PollFunction c_library_poll() {
  static const auto found = reinterpret_cast<PollFunction>(dlsym(RTLD_NEXT, "poll"));
  return found;
}

// A destination failed when a write to it failed for good (an error the
// library does not retry: not EINTR, not a full descriptor), or when the
// last it saw of the line was not a write that took all it was given: a
// write that took less, or a poll for room that found none (a full pipe,
// on which the library gives the rest of a line up after its wait without
// a further write).
struct Writes {
  bool written = false;  // a write was made
  bool failed_for_good = false;
  bool last_whole = true;
  void record(bool whole, long result, int error) {
    written = true;
    last_whole = whole;
    if (result < 0 && error != EINTR && error != EAGAIN && error != EWOULDBLOCK)
      failed_for_good = true;
  }
  void record_no_room() { last_whole = false; }
  bool failed() const { return failed_for_good || !last_whole; }
};

// The descriptors above standard error written during the line: the log
// file's (the library writes nothing else but standard error and, for a file
// it cannot open, standard output).
constexpr int kMaxFiles = 8;
struct OpenFile {
  long fd;
  Writes writes;
};

struct Watch {
  bool on = false;
  bool console = false;
  // The library writes a terminal through a description of its own, opened
  // from /proc/self/fd/N for the one write: the descriptor it got for
  // standard output (index 0) and standard error (1), or -1.
  long terminal_fd[2] = {-1, -1};
  Writes console_writes;
  OpenFile files[kMaxFiles];
  int file_count = 0;
  bool file_failed = false;
};
Watch watch;

OpenFile *open_file(long fd) {
  for (int i = 0; i < watch.file_count; ++i) {
    if (watch.files[i].fd == fd) return &watch.files[i];
  }
  return nullptr;
}

OpenFile *written_file(long fd) {
  if (OpenFile *file = open_file(fd)) return file;
  if (watch.file_count == kMaxFiles) return nullptr;
  watch.files[watch.file_count] = {fd, {}};
  return &watch.files[watch.file_count++];
}

void file_closed(OpenFile *file) {
  if (file->writes.failed()) watch.file_failed = true;
  *file = watch.files[--watch.file_count];
}

bool is_open_failure_text(const long *args) {
  // The hook is given the buffer's address as a long.
  const auto *text = reinterpret_cast<const char *>(args[1]);  // NOLINT(performance-no-int-to-ptr)
  const auto len = static_cast<std::size_t>(args[2]);
  return len == sizeof dynlog::texts::kOpenFailed - 1 &&
         std::memcmp(text, dynlog::texts::kOpenFailed, len) == 0;
}

// The bytes a write of the library's asks for: write(fd, buf, n), or
// send(fd, buf, n, flags) (the console's write to a socket); -1 for any
// other call.
long bytes_asked(long number, const long *args) {
  if (number == SYS_write || number == SYS_sendto) return args[2];
  return -1;
}

// The standard descriptor a descriptor the library opened for a terminal
// stands for, or fd itself.
long standard_fd_of(long fd) {
  for (long i = 0; i < 2; ++i) {
    if (fd >= 0 && watch.terminal_fd[i] == fd) return STDOUT_FILENO + i;
  }
  return fd;
}

// An open of /proc/self/fd/1 or /proc/self/fd/2: the terminal's own
// description (descriptor_write.cpp).
void note_terminal_open(const long *args, long result) {
  // The hook is given the name's address as a long.
  const auto *name = reinterpret_cast<const char *>(args[1]);  // NOLINT(performance-no-int-to-ptr)
  static constexpr char kPrefix[] = "/proc/self/fd/";
  if (result < 0 || std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return;
  const char *number = name + sizeof kPrefix - 1;
  if ((number[0] == '1' || number[0] == '2') && number[1] == '\0') {
    watch.terminal_fd[number[0] - '1'] = result;
  }
}

void observe(long number, const long *args, long result, int error) {
  if (number == SYS_openat) {
    note_terminal_open(args, result);
    return;
  }
  if (number == SYS_close) {
    if (standard_fd_of(args[0]) != args[0]) {
      watch.terminal_fd[standard_fd_of(args[0]) - STDOUT_FILENO] = -1;
    } else if (OpenFile *file = open_file(args[0])) {
      file_closed(file);
    }
    return;
  }
  const long asked = bytes_asked(number, args);
  if (asked < 0) return;
  const bool whole = result == asked;
  const long fd = standard_fd_of(args[0]);
  if (fd == STDERR_FILENO && watch.console) {
    watch.console_writes.record(whole, result, error);
  } else if (fd == STDOUT_FILENO) {
    if (number == SYS_write && is_open_failure_text(args)) watch.file_failed = true;
  } else if (fd > STDERR_FILENO) {
    if (OpenFile *file = written_file(fd)) file->writes.record(whole, result, error);
  }
}

// A poll of the library's for room on standard error (or on the
// description of its own it writes a terminal through) that found none.
void observe_poll(const struct pollfd *fds, nfds_t nfds, int result) {
  if (!watch.console) return;
  for (nfds_t i = 0; i < nfds; ++i) {
    if ((fds[i].events & POLLOUT) == 0 || standard_fd_of(fds[i].fd) != STDERR_FILENO) continue;
    const bool room = result > 0 && (fds[i].revents & POLLOUT) != 0 &&
                      (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
    if (!room) watch.console_writes.record_no_room();
  }
}

}  // namespace

void watch_begin(bool console) {
  watch = Watch{};
  watch.console = console;
  watch.on = true;
}

LineOutcome watch_end() {
  watch.on = false;
  while (watch.file_count > 0) file_closed(&watch.files[0]);
  LineOutcome outcome;
  outcome.console_failed = watch.console_writes.failed();
  outcome.console_written = watch.console_writes.written;
  outcome.file_failed = watch.file_failed;
  return outcome;
}

}  // namespace qzlog

extern "C" long dynlog_system_call(long number, long a, long b, long c, long d, long e, long f) {
  const long args[6] = {a, b, c, d, e, f};
  const long result = syscall(number, a, b, c, d, e, f);
  if (qzlog::watch.on) {
    const int kept = errno;
    qzlog::observe(number, args, result, kept);
    errno = kept;
  }
  return result;
}

// poll() as qzlog defines it: the C library's, watched. Named through its
// symbol, so that it stands beside the C library header's inline wrapper of
// the same name (a fortified build has one).
extern "C" int qzlog_watched_poll(struct pollfd *fds, nfds_t nfds, int timeout) __asm__("poll");
extern "C" int qzlog_watched_poll(struct pollfd *fds, nfds_t nfds, int timeout) {
  const qzlog::PollFunction forward = qzlog::c_library_poll();
  if (forward == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int result = forward(fds, nfds, timeout);
  if (qzlog::watch.on) {
    const int kept = errno;
    qzlog::observe_poll(fds, nfds, result);
    errno = kept;
  }
  return result;
}
