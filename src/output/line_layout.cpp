// SPDX-License-Identifier: MIT
#include "line_layout.h"

#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "level_labels.h"
#include "number_text.h"
#include "piece_copy.h"
#include "plain_format.h"
#include "printf_format.h"
#include "timestamp_cache.h"
#include "write_all.h"

namespace dynlog {

char output_line[kLineBufferBytes];

namespace {

// The heap buffer a line outgrew output_line into while the plain
// formatter built it, and its size; null when there is none. A complete
// line there is written by write_long_line, which frees it.
char *grown_line;
std::size_t grown_cap;

}  // namespace

char *line_room_end;

char *grow_line_room(char *at, std::size_t more) {
  const auto in = [at](const char *buf, std::size_t cap) {
    const auto a = reinterpret_cast<std::uintptr_t>(at);
    const auto b = reinterpret_cast<std::uintptr_t>(buf);
    return buf != nullptr && a >= b && a - b <= cap;
  };
  char *start = nullptr;
  std::size_t cap = 0;
  if (in(output_line, sizeof output_line)) {
    start = output_line;
    cap = sizeof output_line;
  } else if (in(grown_line, grown_cap)) {
    start = grown_line;
    cap = grown_cap;
  } else {
    return nullptr;  // not a line's buffer
  }
  const auto used = static_cast<std::size_t>(at - start);
  std::size_t new_cap = 2 * cap;
  if (new_cap < used + more) new_cap = used + more;
  char *buf = static_cast<char *>(std::malloc(new_cap));
  if (buf == nullptr) return nullptr;
  std::memcpy(buf, start, used);
  std::free(grown_line);
  grown_line = buf;
  grown_cap = new_cap;
  line_room_end = buf + new_cap;
  return buf + used;
}

namespace {

// ": " of the console prefix.
char *put_separator(char *at) {
  at[0] = ':';
  at[1] = ' ';
  return at + 2;
}

// The length of a number's decimal text, with its sign.
inline std::size_t int_text_length(int value) {
  const unsigned magnitude =
      value < 0 ? 0U - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  return decimal_digits(magnitude) + (value < 0 ? 1 : 0);
}

// Each piece of a prefix around its source name has a length, and writes
// its text at a place with that much room and returns the text's end.

// The console prefix after the source name: ": <lineno>: <label>: ".
inline std::size_t console_tail_length(const LineOrigin &origin) {
  return int_text_length(origin.lineno) + kLabelWidth + 6;
}
inline char *write_console_tail(char *at, const LineOrigin &origin) {
  at = put_signed_decimal(put_separator(at), origin.lineno);
  std::memcpy(put_separator(at), origin.label, kLabelWidth);
  return put_separator(at + 2 + kLabelWidth);
}

// The file prefix before the source name: "<stamp> (<pid>):".
inline std::size_t file_head_length(const FilePrefix &prefix) {
  return prefix.stamp_len + int_text_length(prefix.pid) + 4;
}
inline char *write_file_head(char *at, const FilePrefix &prefix) {
  std::memcpy(at, prefix.stamp, prefix.stamp_len);
  at += prefix.stamp_len;
  at[0] = ' ';
  at[1] = '(';
  at = put_signed_decimal(at + 2, prefix.pid);
  at[0] = ')';
  at[1] = ':';
  return at + 2;
}

// The file prefix after the source name: ":<lineno>\t<label>: ".
inline std::size_t file_tail_length(const FilePrefix &prefix) {
  return int_text_length(prefix.origin.lineno) + kLabelWidth + 4;
}
inline char *write_file_tail(char *at, const FilePrefix &prefix) {
  at[0] = ':';
  at = put_signed_decimal(at + 1, prefix.origin.lineno);
  at[0] = '\t';
  std::memcpy(at + 1, prefix.origin.label, kLabelWidth);
  return put_separator(at + 1 + kLabelWidth);
}

// A piece written into a sink, when it fits.
template <typename Prefix>
void put_piece(LineSink &sink, std::size_t length, char *(*write)(char *, const Prefix &),
               const Prefix &prefix) {
  char *at = sink_reserve(sink, length);
  if (at != nullptr) write(at, prefix);
}

void put_console_tail(LineSink &sink, const LineOrigin &origin) {
  put_piece(sink, console_tail_length(origin), write_console_tail, origin);
}
void put_file_head(LineSink &sink, const FilePrefix &prefix) {
  put_piece(sink, file_head_length(prefix), write_file_head, prefix);
}
void put_file_tail(LineSink &sink, const FilePrefix &prefix) {
  put_piece(sink, file_tail_length(prefix), write_file_tail, prefix);
}

// The prefix at the start of output_line, written without a sink's room
// checks: every piece but the source name has a bounded length far below the
// buffer's size, and the source name is copied while it is scanned, a few
// words at most. Returns its end, or null for a longer source name, which
// the sink's way writes.
static_assert(kStampBytes + kMaxNumberText + 4 + kWordwisePiece + kMaxNumberText + kLabelWidth + 6 +
                      kPlainMargin <
                  kLineBufferBytes,
              "the longest prefix written without room checks leaves the plain formatter room");

char *write_prefix(char *at, const LineOrigin &console) {
  const char *fname = console.fname;
  if (copy_piece_words<PieceEnd::kText>(&at, &fname, kWordwisePieceWords) == nullptr)
    return nullptr;
  return write_console_tail(at, console);
}
char *write_prefix(char *at, const FilePrefix &file) {
  at = write_file_head(at, file);
  const char *fname = file.origin.fname;
  if (copy_piece_words<PieceEnd::kText>(&at, &fname, kWordwisePieceWords) == nullptr)
    return nullptr;
  return write_file_tail(at, file);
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

// Where a line that outgrew output_line is, once built: output_line holds
// it (below kLineBufferBytes), or grown_line does (complete), or neither
// (longer than any buffer it had: write_long_line builds it again). sink's
// length is the line's either way.
void settle_line(LineSink &sink) {
  if (grown_line == nullptr) return;
  if (sink.len < grown_cap && sink.len >= kLineBufferBytes) return;  // kept for write_long_line
  if (sink.len < kLineBufferBytes) std::memcpy(output_line, grown_line, sink.len);
  sink.buf = output_line;
  sink.cap = sizeof output_line;
  std::free(grown_line);
  grown_line = nullptr;
}

// The message from the C library's formatter, which gives the sink's line
// buffer the room it needs first (printf_format.h), or the format as given.
__attribute__((noinline, format(printf, 3, 0))) void put_formatted(LineSink &sink, int caller_errno,
                                                                   const char *fmt, va_list ap) {
  if (!put_printf_message(sink, caller_errno, fmt, ap)) put_refused_format(sink, fmt);
  settle_line(sink);
}

// The rest of a message whose line the plain formatter moved to grown_line,
// given its end (null: it left the message to the C library's formatter).
__attribute__((noinline, format(printf, 4, 0))) void finish_grown_line(
    LineSink &sink, const char *end, int caller_errno, const char *fmt, va_list ap) {
  sink.buf = grown_line;
  sink.cap = grown_cap;
  if (end == nullptr) {
    put_formatted(sink, caller_errno, fmt, ap);
    return;
  }
  sink.len = static_cast<std::size_t>(end - grown_line);
  settle_line(sink);
}

// Formats the message after the prefix already in sink; a format the C
// library refuses gives its own text (see printf_format.h).
__attribute__((format(printf, 3, 0))) void put_message(LineSink &sink, int caller_errno,
                                                       const char *fmt, va_list ap) {
  if (fmt == nullptr) return;
  if (sink.len < sink.cap) {
    va_list args;
    va_copy(args, ap);
    char *const end = put_plain_message(sink.buf + sink.len, sink.buf + sink.cap, fmt, &args);
    va_end(args);
    if (grown_line != nullptr) {
      finish_grown_line(sink, end, caller_errno, fmt, ap);
      return;
    }
    if (end != nullptr) {
      sink.len = static_cast<std::size_t>(end - sink.buf);
      return;
    }
  }
  // Another directive, or a message that may not fit: the C library's
  // formatter.
  put_formatted(sink, caller_errno, fmt, ap);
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
  const bool written = write_printf_message(fd, origin_of(prefix).caller_errno, fmt, ap, &refused);
  // A refused format wrote nothing: its text as given is the message.
  if (refused) return write_refused_format(fd, fmt) && ok;
  return written && ok;
}

template <typename Prefix>
__attribute__((format(printf, 3, 0))) std::size_t build_in(LineSink &sink, const Prefix &prefix,
                                                           const char *fmt, va_list ap) {
  put_prefix(sink, prefix);
  put_message(sink, origin_of(prefix).caller_errno, fmt, ap);
  return sink.len;
}

// The line in output_line: its prefix written straight, nearly always, and
// then the message, which goes on on the heap if it outgrows the buffer.
template <typename Prefix>
__attribute__((format(printf, 2, 0))) std::size_t build_in_line_buffer(const Prefix &prefix,
                                                                       const char *fmt,
                                                                       va_list ap) {
  LineSink sink = {output_line, sizeof output_line, 0};
  char *const prefix_end = write_prefix(output_line, prefix);
  if (prefix_end == nullptr) return build_in(sink, prefix, fmt, ap);
  sink.len = static_cast<std::size_t>(prefix_end - output_line);
  if (fmt == nullptr) return sink.len;
  va_list args;
  va_copy(args, ap);
  const char *const end =
      put_plain_message(prefix_end, output_line + sizeof output_line, fmt, &args);
  va_end(args);
  if (grown_line != nullptr) {
    finish_grown_line(sink, end, origin_of(prefix).caller_errno, fmt, ap);
    return sink.len;
  }
  if (end != nullptr) return static_cast<std::size_t>(end - output_line);
  // Another directive, or a message that may not fit: the C library's
  // formatter.
  put_formatted(sink, origin_of(prefix).caller_errno, fmt, ap);
  return sink.len;
}

template <typename Prefix>
__attribute__((format(printf, 4, 0))) LineWritten write_on_heap(int fd, std::size_t len,
                                                                const Prefix &prefix,
                                                                const char *fmt, va_list ap,
                                                                LineWrite write) {
  if (grown_line != nullptr) {
    // Built once, whole.
    const LineWritten written = line_written(write(fd, grown_line, len), len);
    std::free(grown_line);
    grown_line = nullptr;
    return written;
  }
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
  const LineWritten written = line_written(write(fd, heap_line, line_len), line_len);
  std::free(heap_line);
  return written;
}

}  // namespace

std::size_t build_line(const LineOrigin &console, const char *fmt, va_list ap) {
  return build_in_line_buffer(console, fmt, ap);
}

std::size_t build_line(const FilePrefix &file, const char *fmt, va_list ap) {
  return build_in_line_buffer(file, fmt, ap);
}

std::size_t write_counted_at(int fd, const char *buf, std::size_t len) {
  return write_counted(fd, buf, len);
}

LineWritten write_long_line(int fd, std::size_t len, const LineOrigin &console, const char *fmt,
                            va_list ap, LineWrite write) {
  return write_on_heap(fd, len, console, fmt, ap, write);
}

LineWritten write_long_line(int fd, std::size_t len, const FilePrefix &file, const char *fmt,
                            va_list ap, LineWrite write) {
  return write_on_heap(fd, len, file, fmt, ap, write);
}

}  // namespace dynlog
