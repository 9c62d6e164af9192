#include "line_layout.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "level_labels.h"
#include "plain_format.h"
#include "printf_format.h"
#include "write_all.h"

namespace dynlog {

char output_line[kLineBufferBytes];

namespace {

// ": " of the console prefix.
void put_separator(char *at) {
  at[0] = ':';
  at[1] = ' ';
}

// The console prefix after the source name: ": <lineno>: <label>: ".
// Measured first and then copied in one piece: this is the hot path of
// every console line.
inline void put_console_tail(LineSink &sink, const LineOrigin &origin) {
  const bool negative = origin.lineno < 0;
  const unsigned line_magnitude =
      negative ? 0U - static_cast<unsigned>(origin.lineno) : static_cast<unsigned>(origin.lineno);
  const std::size_t line_len = decimal_digits(line_magnitude) + (negative ? 1 : 0);
  char *at = sink_reserve(sink, line_len + kLabelWidth + 6);
  if (at == nullptr) return;
  put_separator(at);
  at += 2;
  if (negative) at[0] = '-';
  at += line_len;
  decimal_before(at, line_magnitude);
  put_separator(at);
  std::memcpy(at + 2, origin.label, kLabelWidth);
  put_separator(at + 2 + kLabelWidth);
}

// The file prefix before the source name: "<stamp> (<pid>):". Measured
// first and then copied in one piece, as the console tail.
void put_file_head(LineSink &sink, const FilePrefix &prefix) {
  if (prefix.pid < 0) {
    sink_put(sink, prefix.stamp, prefix.stamp_len);
    sink_put(sink, " (", 2);
    sink_put_int(sink, prefix.pid);
    sink_put(sink, "):", 2);
    return;
  }
  const unsigned pid = static_cast<unsigned>(prefix.pid);
  const std::size_t pid_len = decimal_digits(pid);
  char *at = sink_reserve(sink, prefix.stamp_len + pid_len + 4);
  if (at == nullptr) return;
  std::memcpy(at, prefix.stamp, prefix.stamp_len);
  at += prefix.stamp_len;
  at[0] = ' ';
  at[1] = '(';
  at += 2 + pid_len;
  decimal_before(at, pid);
  at[0] = ')';
  at[1] = ':';
}

// The file prefix after the source name: ":<lineno>\t<label>: ".
void put_file_tail(LineSink &sink, const FilePrefix &prefix) {
  const LineOrigin &origin = prefix.origin;
  if (origin.lineno < 0) {
    sink_put(sink, ":", 1);
    sink_put_int(sink, origin.lineno);
  } else {
    const unsigned lineno = static_cast<unsigned>(origin.lineno);
    const std::size_t line_len = decimal_digits(lineno);
    char *at = sink_reserve(sink, line_len + 1);
    if (at != nullptr) {
      at[0] = ':';
      decimal_before(at + 1 + line_len, lineno);
    }
  }
  char *at = sink_reserve(sink, kLabelWidth + 3);
  if (at == nullptr) return;
  at[0] = '\t';
  std::memcpy(at + 1, origin.label, kLabelWidth);
  put_separator(at + 1 + kLabelWidth);
}

}  // namespace

void put_console_prefix(LineSink &sink, const LineOrigin &origin) {
  sink_puts(sink, origin.fname);
  put_console_tail(sink, origin);
}

void put_file_prefix(LineSink &sink, const FilePrefix &prefix) {
  put_file_head(sink, prefix);
  sink_puts(sink, prefix.origin.fname);
  put_file_tail(sink, prefix);
}

namespace {

// Formats the message after the prefix already in sink; a format the C
// library refuses gives its own text (see printf_format.h).
__attribute__((format(printf, 3, 0))) void put_message(LineSink &sink, int caller_errno,
                                                       const char *fmt, va_list ap) {
  if (fmt == nullptr) return;
  const std::size_t start = sink.len;
  va_list args;
  va_copy(args, ap);
  const bool plain = put_plain_message(sink, fmt, &args);
  va_end(args);
  // printf's limit: a longer message cannot be expanded.
  if (plain && sink.len - start <= static_cast<std::size_t>(INT_MAX)) return;
  sink.len = start;
  if (!plain && put_printf_message(sink, caller_errno, fmt, ap)) return;
  put_refused_format(sink, fmt);
}

inline void put_prefix(LineSink &sink, const LineOrigin &console) {
  put_console_prefix(sink, console);
}
inline void put_prefix(LineSink &sink, const FilePrefix &file) { put_file_prefix(sink, file); }

// The prefix around its source name, for the pieces of an unbuffered line.
inline void put_head(LineSink &, const LineOrigin &) {}
inline void put_head(LineSink &sink, const FilePrefix &file) { put_file_head(sink, file); }
inline void put_tail(LineSink &sink, const LineOrigin &console) { put_console_tail(sink, console); }
inline void put_tail(LineSink &sink, const FilePrefix &file) { put_file_tail(sink, file); }
inline const LineOrigin &origin_of(const LineOrigin &console) { return console; }
inline const LineOrigin &origin_of(const FilePrefix &file) { return file.origin; }

// Writes what put builds from prefix, through output_line (short: a piece
// around the source name).
template <typename Prefix>
bool write_piece(int fd, void (*put)(LineSink &, const Prefix &), const Prefix &prefix) {
  LineSink sink = {output_line, sizeof output_line, 0};
  put(sink, prefix);
  return write_all(fd, output_line, sink.len < sink.cap ? sink.len : sink.cap);
}

// Last resort when a long line cannot get its buffer: the prefix in three
// pieces (the source name may be as long as the line), then the message
// straight from the formatter; in several writes, but complete. True when
// every piece was written.
template <typename Prefix>
__attribute__((format(printf, 3, 0))) bool write_unbuffered(int fd, const Prefix &prefix,
                                                            const char *fmt, va_list ap) {
  bool ok = write_piece<Prefix>(fd, put_head, prefix);
  ok = write_text(fd, origin_of(prefix).fname) && ok;
  ok = write_piece<Prefix>(fd, put_tail, prefix) && ok;
  if (fmt == nullptr) return ok;
  bool refused = false;
  ok = write_printf_message(fd, origin_of(prefix).caller_errno, fmt, ap, &refused) && ok;
  return refused ? write_refused_format(fd, fmt) && ok : ok;
}

template <typename Prefix>
__attribute__((format(printf, 3, 0))) std::size_t build_in(LineSink &sink, const Prefix &prefix,
                                                           const char *fmt, va_list ap) {
  put_prefix(sink, prefix);
  put_message(sink, origin_of(prefix).caller_errno, fmt, ap);
  return sink.len;
}

template <typename Prefix>
__attribute__((format(printf, 4, 0))) LineWritten write_on_heap(int fd, std::size_t len,
                                                                const Prefix &prefix,
                                                                const char *fmt, va_list ap) {
  // vsnprintf always terminates: room for one byte more than the line.
  const std::size_t needed = len + 1;
  char *heap_line = static_cast<char *>(std::malloc(needed));
  if (heap_line == nullptr) {
    // Which pieces arrived is not known: a failure counts as a cut line.
    return write_unbuffered(fd, prefix, fmt, ap) ? LineWritten::kWhole : LineWritten::kCut;
  }
  LineSink sink = {heap_line, needed, 0};
  const std::size_t built = build_in(sink, prefix, fmt, ap);
  const std::size_t line_len = built < needed ? built : needed - 1;
  const LineWritten written = line_written(write_counted(fd, heap_line, line_len), line_len);
  std::free(heap_line);
  return written;
}

}  // namespace

std::size_t build_line(const LineOrigin &console, const char *fmt, va_list ap) {
  LineSink sink = {output_line, sizeof output_line, 0};
  return build_in(sink, console, fmt, ap);
}

std::size_t build_line(const FilePrefix &file, const char *fmt, va_list ap) {
  LineSink sink = {output_line, sizeof output_line, 0};
  return build_in(sink, file, fmt, ap);
}

LineWritten write_long_line(int fd, std::size_t len, const LineOrigin &console, const char *fmt,
                            va_list ap) {
  return write_on_heap(fd, len, console, fmt, ap);
}

LineWritten write_long_line(int fd, std::size_t len, const FilePrefix &file, const char *fmt,
                            va_list ap) {
  return write_on_heap(fd, len, file, fmt, ap);
}

}  // namespace dynlog
