// SPDX-License-Identifier: MIT
// The library's writes to standard error and standard output: console lines,
// the rotation's texts, the open-failure text and the count of lines
// dropped. Each is bounded by the budget of a full descriptor (write_all.h),
// blocking descriptor or not, and none raises SIGPIPE (descriptor_write.h).
//
// A write to a pipe, socket or terminal whose reader stopped reading would
// wait for ever, under the output lock (and, for a rotation's text, the
// rotation lock), and every thread that logs would wait with it. What each
// of the two descriptors is is looked at once, and again every
// kLinesBetweenLooks lines or when a write fails; a regular file, /dev/null
// or another device that is no terminal is written with one plain write,
// inline for a console line, as any descriptor was before.
//
// A text that did not go out whole is counted as dropped; one that went out
// in part (longer than the pipe's atomic size, cut when the budget ran out)
// is ended with a newline before the next text, so that the next never runs
// on from it. Once the descriptor takes bytes again, the next text is
// preceded by the count of texts dropped (texts::kLinesDroppedFormat).
//
// A descriptor that did not take a text within the budget is stuck: later
// texts to it are not waited for, but tried once without waiting and, if it
// still takes nothing, dropped and counted at once, until a write gets
// through. A stuck descriptor costs its budget once, not once a line.
#ifndef DYNLOG_CONSOLE_WRITE_H
#define DYNLOG_CONSOLE_WRITE_H

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "write_all.h"

namespace dynlog {

// The checked way: looks at the console when due, writes what is pending,
// then the line, bounded.
std::size_t write_console_checked(const char *buf, std::size_t len);

// Counts a line that did not go out whole, done of its bytes written.
void console_line_failed(std::size_t done);

// Counts a line dropped on its way to any destination (below).
void count_dropped_line();

// The console's inline way, and the one count it keeps for it.
class ConsoleLines {
 public:
  // Writes one console line; returns the bytes written.
  __attribute__((always_inline)) static std::size_t write(const char *buf, std::size_t len) {
    const uint32_t plain_lines = plain_lines_;
    if (__builtin_expect(plain_lines == 0, 0)) return write_console_checked(buf, len);
    plain_lines_ = plain_lines - 1;
    const std::size_t done = write_counted(STDERR_FILENO, buf, len);
    if (__builtin_expect(done != len, 0)) console_line_failed(done);
    return done;
  }

 private:
  friend std::size_t write_console_checked(const char *buf, std::size_t len);
  friend void console_line_failed(std::size_t done);
  friend void count_dropped_line();

  // How many more lines go out the inline way before the console is looked
  // at again: a plain sink with nothing to report. 0 sends the next line
  // the checked way. Guarded by the output lock.
  static uint32_t plain_lines_;
};

// Writes one console line; returns the bytes written.
__attribute__((always_inline)) inline std::size_t write_console(const char *buf, std::size_t len) {
  return ConsoleLines::write(buf, len);
}

// The same, in the shape of a LineSink's write; the fd is standard error.
std::size_t write_console_at(int fd, const char *buf, std::size_t len);

// Whether the console takes writes that cannot be bounded (several plain
// writes, the C library's, for a long line when no memory is left): true
// for a plain console only. When false, the line is counted as dropped.
bool console_takes_unbounded_writes();

// Writes one of the library's fixed texts to fd, standard output or
// standard error, as a line of its own: bounded, counted when dropped, and
// preceded by what is pending on that descriptor. Returns whether it went
// out whole.
bool write_own_text_of(int fd, const char *text, std::size_t len);
inline bool write_own_text(int fd, const char *text) {
  // The texts are constants: their lengths are known where they are written.
  return write_own_text_of(fd, text, __builtin_strlen(text));
}

// Counts a line that was dropped on its way to any destination (logged by
// a thread that held the output lock already, see sys/futex_lock.h), for the
// next console line to report. Safe in a signal handler.
void count_dropped_line();

}  // namespace dynlog

#endif
