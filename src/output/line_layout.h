// SPDX-License-Identifier: MIT
// The console and file line layouts, and the writing of one formatted line.
#ifndef DYNLOG_LINE_LAYOUT_H
#define DYNLOG_LINE_LAYOUT_H

#include <sys/types.h>

#include <cstdarg>
#include <cstddef>

#include "line_buffer.h"
#include "write_all.h"

namespace dynlog {

// Lines shorter than this are built in output_line, a buffer in static
// storage that only the holder of the output lock uses, so that a line costs
// its caller neither stack nor heap. A longer line gets one heap buffer for
// the call, so that it too is one write.
constexpr std::size_t kLineBufferBytes = 8192;
extern char output_line[kLineBufferBytes];

// Where a message comes from: the caller's file and line, the label, and
// the caller's errno, which %m shows in every destination.
struct LineOrigin {
  const char *fname;  // never null
  int lineno;
  const char *label;  // seven characters
  int caller_errno;
};

// The console line's prefix is its origin alone:
// "<fname>: <lineno>: <label>: ".
//
// The file line's: "<stamp> (<pid>):<fname>:<lineno>\t<label>: "; the stamp
// is left out when stamp_len is 0.
struct FilePrefix {
  LineOrigin origin;
  const char *stamp;
  std::size_t stamp_len;
  pid_t pid;
};

// Each prefix is described once, in line_layout.cpp (PrefixLayout), and the
// functions below, templates over the prefix, are given for these two.

// Puts the prefix into line.
template <typename Prefix>
void put_prefix(LineBuffer &line, const Prefix &prefix);

// Builds the prefix (console or file) + the message formatted from fmt and
// ap into output_line, and returns the complete line's length: when that is
// kLineBufferBytes or more, output_line holds only part of it. ap is left
// untouched (the caller ends it). A null fmt gives an empty message. The
// caller holds the output lock.
template <typename Prefix>
std::size_t build_line(const Prefix &prefix, const char *fmt, va_list ap)
    __attribute__((format(printf, 2, 0)));

// How much of a line reached the descriptor.
enum class LineWritten { kWhole, kNothing, kCut };

inline LineWritten line_written(std::size_t done, std::size_t len) {
  if (done == len) return LineWritten::kWhole;
  return done == 0 ? LineWritten::kNothing : LineWritten::kCut;
}

// How a built line is handed to the descriptor: write_counted, or the
// console's bounded writes (console_write.h).
using LineWrite = std::size_t (*)(int fd, const char *buf, std::size_t len);
std::size_t write_counted_at(int fd, const char *buf, std::size_t len);

// Whether the descriptor may be written with writes that are not bounded
// (several plain writes, the C library's); null for always.
using UnboundedWritesOk = bool (*)();

// Builds the line again on the heap, given its length, and writes it in one
// write (or, when no memory is left, complete in several, unless
// unbounded_ok says no: then nothing is written).
template <typename Prefix>
LineWritten write_long_line(int fd, std::size_t len, const Prefix &prefix, const char *fmt,
                            va_list ap, LineWrite write = write_counted_at,
                            UnboundedWritesOk unbounded_ok = nullptr)
    __attribute__((format(printf, 4, 0)));

// Builds the line and writes it to fd in one write, and tells how much of it
// was written. The caller holds the output lock. Inline: this is the path
// of every line, and it costs no call of its own.
template <typename Prefix>
__attribute__((always_inline, format(printf, 3, 0))) inline LineWritten write_line(
    int fd, const Prefix &prefix, const char *fmt, va_list ap) {
  const std::size_t len = build_line(prefix, fmt, ap);
  // vsnprintf always terminates, so a message that exactly fills the buffer
  // has lost its last byte: it, too, takes the long way.
  if (len < kLineBufferBytes) return line_written(write_counted(fd, output_line, len), len);
  return write_long_line(fd, len, prefix, fmt, ap);
}

extern template void put_prefix(LineBuffer &, const LineOrigin &);
extern template void put_prefix(LineBuffer &, const FilePrefix &);
extern template std::size_t build_line(const LineOrigin &, const char *, va_list);
extern template std::size_t build_line(const FilePrefix &, const char *, va_list);
extern template LineWritten write_long_line(int, std::size_t, const LineOrigin &, const char *,
                                            va_list, LineWrite, UnboundedWritesOk);
extern template LineWritten write_long_line(int, std::size_t, const FilePrefix &, const char *,
                                            va_list, LineWrite, UnboundedWritesOk);

}  // namespace dynlog

#endif
