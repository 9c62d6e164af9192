// A line being built in a fixed buffer, and the pieces written into it.
#ifndef DYNLOG_LINE_SINK_H
#define DYNLOG_LINE_SINK_H

#include <cstddef>
#include <cstring>

#include "number_text.h"
#include "piece_copy.h"

namespace dynlog {

// Collects a line into a fixed buffer. Bytes past the capacity are counted but
// not stored, so len tells the size a complete line needs.
struct LineSink {
  char *buf;
  std::size_t cap;
  std::size_t len;
};

// Where n more bytes go, or null when they do not fit (len still counts
// them). The pieces are inline, so that one of constant length is copied
// without a call.
inline char *sink_reserve(LineSink &sink, std::size_t n) {
  char *at = sink.len < sink.cap && n <= sink.cap - sink.len ? sink.buf + sink.len : nullptr;
  sink.len += n;
  return at;
}

inline void sink_put(LineSink &sink, const char *text, std::size_t n) {
  char *at = sink_reserve(sink, n);
  if (at != nullptr) std::memcpy(at, text, n);
}

// Copies text into the sink up to its end (kText) or up to its first
// directive or end (kDirective), and returns where the copy stopped in text.
// The first kWordwisePiece bytes are copied as they are scanned, a word at a
// time (piece_copy.h); the rest of a longer piece, and a piece at the end of
// the room, is measured by the C library and then copied.
template <PieceEnd End>
__attribute__((always_inline)) inline const char *sink_put_piece(LineSink &sink, const char *text) {
  if (sink.len < sink.cap) {
    const std::size_t room = sink.cap - sink.len;
    const std::size_t words = (room < kWordwisePiece ? room : kWordwisePiece) / piece_word::kBytes;
    if (words != 0) {
      char *out = sink.buf + sink.len;
      const char *end = copy_piece_words<End>(&out, &text, words);
      sink.len = static_cast<std::size_t>(out - sink.buf);
      if (end != nullptr) return end;
    }
  }
  const char *const end = piece_end<End>(text);
  sink_put(sink, text, static_cast<std::size_t>(end - text));
  return end;
}

inline void sink_puts(LineSink &sink, const char *text) {
  sink_put_piece<PieceEnd::kText>(sink, text);
}

// A number's text (number_text.h).
inline void sink_put_int(LineSink &sink, long long value) {
  char text[kMaxNumberText];
  sink_put(sink, text, static_cast<std::size_t>(put_signed_decimal(text, value) - text));
}

}  // namespace dynlog

#endif
