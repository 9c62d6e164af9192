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
#include "printf_format.h"
#include "simple_format.h"
#include "timestamp_cache.h"
#include "write_all.h"

namespace dynlog {

char output_line[kLineBufferBytes];

namespace {

// The heap buffer a line outgrew output_line into while the simple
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

// How a prefix is laid out around its source name: the origin it tells of,
// the text before the name (its head) and the text after it (its tail),
// each of a length known before it is put. One description per destination;
// the three ways a line is built (straight into output_line, into a buffer
// of known room, in pieces when no buffer can be had) all lay a prefix out
// by it. A head or tail is put at a place with its length of room, and the
// text's end is returned.
template <typename Prefix>
struct PrefixLayout;

// The console's: "<fname>: <lineno>: <label>: ".
template <>
struct PrefixLayout<LineOrigin> {
  static const LineOrigin &origin(const LineOrigin &console) { return console; }
  static std::size_t head_length(const LineOrigin &) { return 0; }
  static char *put_head(char *at, const LineOrigin &) { return at; }
  // ": <lineno>: <label>: "
  static std::size_t tail_length(const LineOrigin &console) {
    return int_text_length(console.lineno) + kLabelWidth + 6;
  }
  static char *put_tail(char *at, const LineOrigin &console) {
    at = put_signed_decimal(put_separator(at), console.lineno);
    std::memcpy(put_separator(at), console.label, kLabelWidth);
    return put_separator(at + 2 + kLabelWidth);
  }
};

// The file's: "<stamp> (<pid>):<fname>:<lineno>\t<label>: ".
template <>
struct PrefixLayout<FilePrefix> {
  static const LineOrigin &origin(const FilePrefix &file) { return file.origin; }
  // "<stamp> (<pid>):"
  static std::size_t head_length(const FilePrefix &file) {
    return file.stamp_len + int_text_length(file.pid) + 4;
  }
  static char *put_head(char *at, const FilePrefix &file) {
    std::memcpy(at, file.stamp, file.stamp_len);
    at += file.stamp_len;
    at[0] = ' ';
    at[1] = '(';
    at = put_signed_decimal(at + 2, file.pid);
    at[0] = ')';
    at[1] = ':';
    return at + 2;
  }
  // ":<lineno>\t<label>: "
  static std::size_t tail_length(const FilePrefix &file) {
    return int_text_length(file.origin.lineno) + kLabelWidth + 4;
  }
  static char *put_tail(char *at, const FilePrefix &file) {
    at[0] = ':';
    at = put_signed_decimal(at + 1, file.origin.lineno);
    at[0] = '\t';
    std::memcpy(at + 1, file.origin.label, kLabelWidth);
    return put_separator(at + 1 + kLabelWidth);
  }
};

template <typename Prefix>
const LineOrigin &origin_in(const Prefix &prefix) {
  return PrefixLayout<Prefix>::origin(prefix);
}

// The head and the tail put into a line, when they fit.
template <typename Prefix>
void put_head_into(LineBuffer &line, const Prefix &prefix) {
  using Layout = PrefixLayout<Prefix>;
  char *at = buffer_reserve(line, Layout::head_length(prefix));
  if (at != nullptr) Layout::put_head(at, prefix);
}
template <typename Prefix>
void put_tail_into(LineBuffer &line, const Prefix &prefix) {
  using Layout = PrefixLayout<Prefix>;
  char *at = buffer_reserve(line, Layout::tail_length(prefix));
  if (at != nullptr) Layout::put_tail(at, prefix);
}

// The prefix at the start of output_line, put without a LineBuffer's room
// checks: every piece but the source name has a bounded length far below the
// buffer's size, and the source name is copied while it is scanned, a few
// words at most. Returns its end, or null for a longer source name, which
// the LineBuffer's way puts.
static_assert(kStampBytes + kMaxNumberText + 4 + kWordwisePiece + kMaxNumberText + kLabelWidth + 6 +
                      kSimpleMargin <
                  kLineBufferBytes,
              "the longest prefix put without room checks leaves the simple formatter room");

template <typename Prefix>
char *put_prefix_unchecked(char *at, const Prefix &prefix) {
  using Layout = PrefixLayout<Prefix>;
  at = Layout::put_head(at, prefix);
  const char *fname = Layout::origin(prefix).fname;
  if (copy_piece_words<PieceEnd::kText>(&at, &fname, kWordwisePieceWords) == nullptr)
    return nullptr;
  return Layout::put_tail(at, prefix);
}

}  // namespace

template <typename Prefix>
void put_prefix(LineBuffer &line, const Prefix &prefix) {
  put_head_into(line, prefix);
  buffer_puts(line, origin_in(prefix).fname);
  put_tail_into(line, prefix);
}

namespace {

// Where a line that outgrew output_line is, once built: output_line holds
// it (below kLineBufferBytes), or grown_line does (complete), or neither
// (longer than any buffer it had: write_long_line builds it again). line's
// length is the line's either way.
void settle_line(LineBuffer &line) {
  if (grown_line == nullptr) return;
  if (line.len < grown_cap && line.len >= kLineBufferBytes) return;  // kept for write_long_line
  if (line.len < kLineBufferBytes) std::memcpy(output_line, grown_line, line.len);
  line.buf = output_line;
  line.cap = sizeof output_line;
  std::free(grown_line);
  grown_line = nullptr;
}

// The message from the C library's formatter, which gives the line's
// buffer the room it needs first (printf_format.h), or the format as given.
__attribute__((noinline, format(printf, 3, 0))) void put_formatted(LineBuffer &line,
                                                                   int caller_errno,
                                                                   const char *fmt, va_list ap) {
  if (!put_printf_message(line, caller_errno, fmt, ap)) put_refused_format(line, fmt);
  settle_line(line);
}

// The rest of a message whose line the simple formatter moved to grown_line,
// given its end (null: it left the message to the C library's formatter).
__attribute__((noinline, format(printf, 4, 0))) void finish_grown_line(
    LineBuffer &line, const char *end, int caller_errno, const char *fmt, va_list ap) {
  line.buf = grown_line;
  line.cap = grown_cap;
  if (end == nullptr) {
    put_formatted(line, caller_errno, fmt, ap);
    return;
  }
  line.len = static_cast<std::size_t>(end - grown_line);
  settle_line(line);
}

// Formats the message after the prefix already in line; a format the C
// library refuses gives its own text (see printf_format.h).
__attribute__((format(printf, 3, 0))) void put_message(LineBuffer &line, int caller_errno,
                                                       const char *fmt, va_list ap) {
  if (fmt == nullptr) return;
  if (line.len < line.cap) {
    va_list args;
    va_copy(args, ap);
    char *const end = put_simple_message(line.buf + line.len, line.buf + line.cap, fmt, &args);
    va_end(args);
    if (grown_line != nullptr) {
      finish_grown_line(line, end, caller_errno, fmt, ap);
      return;
    }
    if (end != nullptr) {
      line.len = static_cast<std::size_t>(end - line.buf);
      return;
    }
  }
  // Another directive, or a message that may not fit: the C library's
  // formatter.
  put_formatted(line, caller_errno, fmt, ap);
}

// Writes what put builds from prefix, through output_line (short: a piece
// around the source name).
template <typename Prefix>
bool write_piece(int fd, void (*put)(LineBuffer &, const Prefix &), const Prefix &prefix) {
  LineBuffer line = {output_line, sizeof output_line, 0};
  put(line, prefix);
  return write_all(fd, output_line, line.len < line.cap ? line.len : line.cap);
}

// Last resort when a long line cannot get its buffer: the prefix in three
// pieces (the source name may be as long as the line), then the message
// straight from the formatter; in several writes, but complete. True when
// every piece was written.
template <typename Prefix>
__attribute__((format(printf, 3, 0))) bool write_unbuffered(int fd, const Prefix &prefix,
                                                            const char *fmt, va_list ap) {
  bool ok = write_piece<Prefix>(fd, put_head_into, prefix);
  ok = write_text(fd, origin_in(prefix).fname) && ok;
  ok = write_piece<Prefix>(fd, put_tail_into, prefix) && ok;
  if (fmt == nullptr) return ok;
  bool refused = false;
  const bool written = write_printf_message(fd, origin_in(prefix).caller_errno, fmt, ap, &refused);
  // A refused format wrote nothing: its text as given is the message.
  if (refused) return write_refused_format(fd, fmt) && ok;
  return written && ok;
}

template <typename Prefix>
__attribute__((format(printf, 3, 0))) std::size_t build_in(LineBuffer &line, const Prefix &prefix,
                                                           const char *fmt, va_list ap) {
  put_prefix(line, prefix);
  put_message(line, origin_in(prefix).caller_errno, fmt, ap);
  return line.len;
}

// The line in output_line: its prefix written straight, nearly always, and
// then the message, which goes on on the heap if it outgrows the buffer.
template <typename Prefix>
__attribute__((format(printf, 2, 0))) std::size_t build_in_line_buffer(const Prefix &prefix,
                                                                       const char *fmt,
                                                                       va_list ap) {
  LineBuffer line = {output_line, sizeof output_line, 0};
  char *const prefix_end = put_prefix_unchecked(output_line, prefix);
  if (prefix_end == nullptr) return build_in(line, prefix, fmt, ap);
  line.len = static_cast<std::size_t>(prefix_end - output_line);
  if (fmt == nullptr) return line.len;
  va_list args;
  va_copy(args, ap);
  const char *const end =
      put_simple_message(prefix_end, output_line + sizeof output_line, fmt, &args);
  va_end(args);
  if (grown_line != nullptr) {
    finish_grown_line(line, end, origin_in(prefix).caller_errno, fmt, ap);
    return line.len;
  }
  if (end != nullptr) return static_cast<std::size_t>(end - output_line);
  // Another directive, or a message that may not fit: the C library's
  // formatter.
  put_formatted(line, origin_in(prefix).caller_errno, fmt, ap);
  return line.len;
}

template <typename Prefix>
__attribute__((format(printf, 4, 0))) LineWritten write_on_heap(int fd, std::size_t len,
                                                                const Prefix &prefix,
                                                                const char *fmt, va_list ap,
                                                                LineWrite write,
                                                                UnboundedWritesOk unbounded_ok) {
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
    // Several writes, the C library's among them, which cannot be bounded.
    if (unbounded_ok != nullptr && !unbounded_ok()) return LineWritten::kNothing;
    // Which pieces arrived is not known: a failure counts as a cut line.
    return write_unbuffered(fd, prefix, fmt, ap) ? LineWritten::kWhole : LineWritten::kCut;
  }
  LineBuffer line = {heap_line, needed, 0};
  const std::size_t built = build_in(line, prefix, fmt, ap);
  const std::size_t line_len = built < needed ? built : needed - 1;
  const LineWritten written = line_written(write(fd, heap_line, line_len), line_len);
  std::free(heap_line);
  return written;
}

}  // namespace

template <typename Prefix>
std::size_t build_line(const Prefix &prefix, const char *fmt, va_list ap) {
  return build_in_line_buffer(prefix, fmt, ap);
}

std::size_t write_counted_at(int fd, const char *buf, std::size_t len) {
  return write_counted(fd, buf, len);
}

template <typename Prefix>
LineWritten write_long_line(int fd, std::size_t len, const Prefix &prefix, const char *fmt,
                            va_list ap, LineWrite write, UnboundedWritesOk unbounded_ok) {
  return write_on_heap(fd, len, prefix, fmt, ap, write, unbounded_ok);
}

template void put_prefix(LineBuffer &, const LineOrigin &);
template void put_prefix(LineBuffer &, const FilePrefix &);
template std::size_t build_line(const LineOrigin &, const char *, va_list);
template std::size_t build_line(const FilePrefix &, const char *, va_list);
template LineWritten write_long_line(int, std::size_t, const LineOrigin &, const char *, va_list,
                                     LineWrite, UnboundedWritesOk);
template LineWritten write_long_line(int, std::size_t, const FilePrefix &, const char *, va_list,
                                     LineWrite, UnboundedWritesOk);

}  // namespace dynlog
