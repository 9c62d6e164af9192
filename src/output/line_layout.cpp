#include "line_layout.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "level_labels.h"
#include "plain_format.h"
#include "shared/cancellation_off.h"
#include "write_all.h"

namespace dynlog {

namespace {

// ": " of the console prefix.
void put_separator(char *at) {
  at[0] = ':';
  at[1] = ' ';
}

}  // namespace

void put_console_prefix(LineSink &sink, const LineOrigin &origin) {
  // Measured first and then copied in one piece: this is the hot path of
  // every console line.
  const std::size_t name_len = std::strlen(origin.fname);
  const bool negative = origin.lineno < 0;
  const unsigned line_magnitude =
      negative ? 0U - static_cast<unsigned>(origin.lineno) : static_cast<unsigned>(origin.lineno);
  const std::size_t line_len = decimal_digits(line_magnitude) + (negative ? 1 : 0);
  char *at = sink_reserve(sink, name_len + line_len + kLabelWidth + 6);
  if (at == nullptr) return;
  std::memcpy(at, origin.fname, name_len);
  at += name_len;
  put_separator(at);
  at += 2;
  if (negative) at[0] = '-';
  at += line_len;
  decimal_before(at, line_magnitude);
  put_separator(at);
  std::memcpy(at + 2, origin.label, kLabelWidth);
  put_separator(at + 2 + kLabelWidth);
}

void put_file_prefix(LineSink &sink, const FilePrefix &prefix) {
  sink_put(sink, prefix.stamp, prefix.stamp_len);
  sink_put(sink, " (", 2);
  sink_put_int(sink, prefix.pid);
  sink_put(sink, "):", 2);
  sink_puts(sink, prefix.origin.fname);
  sink_put(sink, ":", 1);
  sink_put_int(sink, prefix.origin.lineno);
  sink_put(sink, "\t", 1);
  sink_put(sink, prefix.origin.label, kLabelWidth);
  sink_put(sink, ": ", 2);
}

namespace {

// Formats the message after the prefix already in sink. Returns the message's
// length, or -1 when the format cannot be expanded.
__attribute__((format(printf, 2, 0))) int put_message(LineSink &sink, const char *fmt, va_list ap) {
  if (fmt == nullptr) return 0;
  const std::size_t start = sink.len;
  va_list args;
  va_copy(args, ap);
  const bool plain = put_plain_message(sink, fmt, &args);
  va_end(args);
  if (plain) {
    // printf's limit: a longer message cannot be expanded.
    const std::size_t n = sink.len - start;
    return n <= static_cast<std::size_t>(INT_MAX) ? static_cast<int>(n) : -1;
  }
  sink.len = start;
  va_copy(args, ap);
  char *at = sink.len < sink.cap ? sink.buf + sink.len : nullptr;
  const std::size_t room = sink.len < sink.cap ? sink.cap - sink.len : 0;
  const int n = std::vsnprintf(at, room, fmt, args);
  va_end(args);
  if (n > 0) sink.len += static_cast<std::size_t>(n);
  return n;
}

inline void put_prefix(LineSink &sink, const LineOrigin &console) {
  put_console_prefix(sink, console);
}
inline void put_prefix(LineSink &sink, const FilePrefix &file) { put_file_prefix(sink, file); }

// Last resort when a long line cannot get its buffer: the prefix, then the
// message straight from the formatter, in several writes but complete.
template <typename Prefix>
__attribute__((format(printf, 3, 0))) bool write_unbuffered(int fd, const Prefix &prefix,
                                                            const char *fmt, va_list ap) {
  char head[kStackLineBytes];
  LineSink sink = {head, sizeof head, 0};
  put_prefix(sink, prefix);
  bool ok = write_all(fd, head, sink.len < sink.cap ? sink.len : sink.cap);
  if (fmt != nullptr) {
    // The C library's writes are cancellation points; the caller holds the
    // output lock.
    const CancellationOff no_cancel;
    va_list args;
    va_copy(args, ap);
    ok = vdprintf(fd, fmt, args) >= 0 && ok;
    va_end(args);
  }
  return ok;
}

template <typename Prefix>
__attribute__((format(printf, 3, 0))) std::size_t build_in(LineSink &sink, const Prefix &prefix,
                                                           const char *fmt, va_list ap) {
  put_prefix(sink, prefix);
  const std::size_t prefix_len = sink.len;
  if (put_message(sink, fmt, ap) < 0) sink.len = prefix_len;
  return sink.len;
}

template <typename Prefix>
__attribute__((format(printf, 4, 0))) bool write_on_heap(int fd, std::size_t len,
                                                         const Prefix &prefix, const char *fmt,
                                                         va_list ap) {
  // vsnprintf always terminates: room for one byte more than the line.
  const std::size_t needed = len + 1;
  char *heap_line = static_cast<char *>(std::malloc(needed));
  if (heap_line == nullptr) return write_unbuffered(fd, prefix, fmt, ap);
  LineSink sink = {heap_line, needed, 0};
  const std::size_t built = build_in(sink, prefix, fmt, ap);
  const bool ok = write_all(fd, heap_line, built < needed ? built : needed - 1);
  std::free(heap_line);
  return ok;
}

}  // namespace

std::size_t build_line(char (&line)[kStackLineBytes], const LineOrigin &console, const char *fmt,
                       va_list ap) {
  LineSink sink = {line, sizeof line, 0};
  return build_in(sink, console, fmt, ap);
}

std::size_t build_line(char (&line)[kStackLineBytes], const FilePrefix &file, const char *fmt,
                       va_list ap) {
  LineSink sink = {line, sizeof line, 0};
  return build_in(sink, file, fmt, ap);
}

bool write_long_line(int fd, std::size_t len, const LineOrigin &console, const char *fmt,
                     va_list ap) {
  return write_on_heap(fd, len, console, fmt, ap);
}

bool write_long_line(int fd, std::size_t len, const FilePrefix &file, const char *fmt, va_list ap) {
  return write_on_heap(fd, len, file, fmt, ap);
}

}  // namespace dynlog
