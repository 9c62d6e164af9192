// SPDX-License-Identifier: MIT
// A line laid out as a prefix and a message, built in a line buffer and
// written to its descriptor in one write.
//
// Each destination describes its own prefix, beside its writing, as a type
// with these members (see console_destination.h, file/file_line.h):
//   const LineOrigin &origin() const     the source of the message
//   std::size_t head_length() const      the text before the source name,
//   char *put_head(char *at) const       put at a place with its room,
//                                        returning its end
//   std::size_t tail_length() const      the text after it, the same way
//   char *put_tail(char *at) const
//   static constexpr std::size_t kLongestHeadAndTail
// and calls write_line with it. Nothing here is written for a destination:
// the templates are built in each destination's own file.
#ifndef DYNLOG_LINE_LAYOUT_H
#define DYNLOG_LINE_LAYOUT_H

#include <cstddef>

#include "line_buffer.h"
#include "message_format.h"
#include "number_text.h"
#include "piece_copy.h"

namespace dynlog {

// Where a message comes from: the caller's file and line, the label, and
// the caller's errno, which %m shows in every destination.
struct LineOrigin {
  const char *fname;  // never null
  int lineno;
  const char *label;  // seven characters
  int caller_errno;
};

// ": ", as prefixes separate their pieces.
inline char *put_separator(char *at) {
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

// Puts the prefix into line. At the start of a line with the static
// buffer's room, nearly always, without the room checks: the head and tail
// are far shorter than the buffer, and the source name is copied while it
// is scanned, a few words at most; a longer one, or a line with less room,
// takes the checked way.
template <typename Prefix>
__attribute__((always_inline)) inline void put_prefix(LineBuffer &line, const Prefix &prefix) {
  static_assert(Prefix::kLongestHeadAndTail + kWordwisePiece < kLineBufferBytes,
                "a prefix put without room checks fits the line buffer");
  if (line.len == 0 && line.cap >= kLineBufferBytes) {
    char *at = prefix.put_head(line.buf);
    const char *fname = prefix.origin().fname;
    if (copy_piece_words<PieceEnd::kText>(&at, &fname, kWordwisePieceWords) != nullptr) {
      line.len = static_cast<std::size_t>(prefix.put_tail(at) - line.buf);
      return;
    }
  }
  char *at = line.reserve(prefix.head_length());
  if (at != nullptr) prefix.put_head(at);
  line.puts(prefix.origin().fname);
  at = line.reserve(prefix.tail_length());
  if (at != nullptr) prefix.put_tail(at);
}

// The prefix and the message, put into line.
template <typename Prefix>
__attribute__((always_inline)) inline void build_line(LineBuffer &line, const Prefix &prefix,
                                                      const Message &message) {
  put_prefix(line, prefix);
  format_message(line, prefix.origin().caller_errno, message);
}

// A line that did not fit the static buffer and was not built whole on the
// heap either, built again now that its length is known: in one heap buffer
// of its size and written in one write, or, when no memory is left, in
// pieces (LineBuffer::for_long_line). Out of line: the path of every line
// stays free of it.
template <typename Prefix>
__attribute__((noinline)) LineWritten write_long_line(const LineSink &sink, std::size_t len,
                                                      const Prefix &prefix,
                                                      const Message &message) {
  LineBuffer line = LineBuffer::for_long_line(sink, len);
  if (line.buf == nullptr) return LineWritten::kNothing;
  build_line(line, prefix, message);
  return line.hand_over(sink);
}

// Builds the line of prefix and message and writes it: nearly always from
// the static buffer, with write (an inline write of the sink's, returning
// the bytes written); past it, from the heap or in pieces. Tells how much of
// the line was written. The caller holds the output lock. Inline: this is
// the path of every line, and it costs no call of its own.
template <typename Prefix, typename Write>
__attribute__((always_inline)) inline LineWritten write_line(const LineSink &sink,
                                                             const Prefix &prefix,
                                                             const Message &message, Write write) {
  std::size_t len;
  {
    LineBuffer line = LineBuffer::in_static_buffer();
    build_line(line, prefix, message);
    if (__builtin_expect(line.whole(), 1)) return line_written(write(line.buf, line.len), line.len);
    len = line.len;
  }
  return write_long_line(sink, len, prefix, message);
}

}  // namespace dynlog

#endif
