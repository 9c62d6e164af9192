// SPDX-License-Identifier: MIT
// The console destination's writes to standard error, each bounded by the
// budget of a full descriptor (write_all.h), blocking descriptor or not.
//
// A write to a blocking pipe or socket whose reader stopped reading would
// wait for ever, under the output lock, and every thread that logs would
// wait with it. What standard error is is looked at once, and again every
// kLinesBetweenLooks lines or when a write fails:
// - a terminal, /dev/null, any other device or a regular file is written
//   with plain writes, inline, as any descriptor was before (a terminal
//   stopped by flow control is the one sink that can still hold a line);
// - a pipe, FIFO or socket is written without waiting, with RWF_NOWAIT, one
//   system call as write(2) is, so that a full one is waited for within the
//   budget whether its descriptor is blocking or not; where the kernel has
//   no RWF_NOWAIT for it (a pipe before Linux 6.4), each write of up to
//   PIPE_BUF bytes is preceded by a poll.
// A line that did not go out whole is counted as dropped; one that went out
// in part (longer than the pipe's atomic size, cut when the budget ran out)
// is ended with a newline before the next line, so that the next line never
// runs on from it. Once the console takes bytes again, the next line is
// preceded by the count of lines dropped (texts::kLinesDroppedFormat).
#ifndef DYNLOG_CONSOLE_WRITE_H
#define DYNLOG_CONSOLE_WRITE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "write_all.h"

namespace dynlog {

// How many more lines go out the inline way before the console is looked at
// again: a plain sink with nothing to report. 0 sends the next line the
// checked way. Guarded by the output lock.
extern uint32_t console_plain_lines;

// The checked way: looks at the console when due, writes what is pending,
// then the line, bounded.
std::size_t write_console_checked(const char *buf, std::size_t len);

// Counts a line that did not go out whole, done of its bytes written.
void console_line_failed(std::size_t done);

// Writes one console line; returns the bytes written.
__attribute__((always_inline)) inline std::size_t write_console(const char *buf, std::size_t len) {
  const uint32_t plain_lines = console_plain_lines;
  if (__builtin_expect(plain_lines == 0, 0)) return write_console_checked(buf, len);
  console_plain_lines = plain_lines - 1;
  const std::size_t done = write_counted(STDERR_FILENO, buf, len);
  if (__builtin_expect(done != len, 0)) console_line_failed(done);
  return done;
}

// The same, in the shape write_long_line takes; the fd is standard error.
std::size_t write_console_at(int fd, const char *buf, std::size_t len);

// Counts a line that was dropped on its way to any destination (logged by
// a thread that held the output lock already, see output_lock.h), for the
// next console line to report. Safe in a signal handler.
void count_dropped_line();

}  // namespace dynlog

#endif
