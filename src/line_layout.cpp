#include "line_layout.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "level_labels.h"
#include "plain_format.h"
#include "write_all.h"

namespace dynlog {

void put_console_prefix(LineSink &sink, const LineOrigin &origin) {
  sink_puts(sink, origin.fname);
  sink_put(sink, ": ", 2);
  sink_put_int(sink, origin.lineno);
  sink_put(sink, ": ", 2);
  sink_put(sink, origin.label, kLabelWidth);
  sink_put(sink, ": ", 2);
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

// Last resort when a long line cannot get its buffer: the prefix, then the
// message straight from the formatter, in several writes but complete.
__attribute__((format(printf, 4, 0))) bool write_unbuffered(int fd, PrefixWriter prefix,
                                                            const void *context, const char *fmt,
                                                            va_list ap) {
  char head[kStackLineBytes];
  LineSink sink = {head, sizeof head, 0};
  prefix(sink, context);
  bool ok = write_all(fd, head, sink.len < sink.cap ? sink.len : sink.cap);
  if (fmt != nullptr) {
    va_list args;
    va_copy(args, ap);
    ok = vdprintf(fd, fmt, args) >= 0 && ok;
    va_end(args);
  }
  return ok;
}

}  // namespace

bool write_line(int fd, PrefixWriter prefix, const void *context, const char *fmt, va_list ap) {
  char stack_line[kStackLineBytes];
  LineSink sink = {stack_line, sizeof stack_line, 0};
  prefix(sink, context);
  const std::size_t prefix_len = sink.len;
  if (put_message(sink, fmt, ap) < 0) sink.len = prefix_len;
  // vsnprintf always terminates, so a message that exactly fills the buffer
  // has lost its last byte: it, too, takes the long way.
  if (sink.len < sink.cap) return write_all(fd, stack_line, sink.len);

  const std::size_t needed = sink.len + 1;
  char *heap_line = static_cast<char *>(std::malloc(needed));
  if (heap_line == nullptr) return write_unbuffered(fd, prefix, context, fmt, ap);
  LineSink long_sink = {heap_line, needed, 0};
  prefix(long_sink, context);
  if (put_message(long_sink, fmt, ap) < 0) long_sink.len = prefix_len;
  const bool ok = write_all(fd, heap_line, long_sink.len < needed ? long_sink.len : needed - 1);
  std::free(heap_line);
  return ok;
}

}  // namespace dynlog
