// A line being built in a fixed buffer, and the pieces written into it.
#ifndef DYNLOG_LINE_SINK_H
#define DYNLOG_LINE_SINK_H

#include <cstddef>
#include <cstring>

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

// The number of decimal digits of value.
inline std::size_t decimal_digits(unsigned value) {
  std::size_t n = 1;
  for (; value >= 10000; value /= 10000) n += 4;
  return n + (value >= 10) + (value >= 100) + (value >= 1000);
}

// Writes the decimal digits of value so that they end at end, two at a time.
inline void decimal_before(char *end, unsigned value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445"
      "46474849505152535455565758596061626364656667686970717273747576777879808182838485868788899091"
      "9293949596979899";
  while (value >= 100) {
    const unsigned pair = (value % 100) * 2;
    value /= 100;
    end -= 2;
    end[0] = kPairs[pair];
    end[1] = kPairs[pair + 1];
  }
  if (value >= 10) {
    const unsigned pair = value * 2;
    end[-2] = kPairs[pair];
    end[-1] = kPairs[pair + 1];
  } else {
    end[-1] = static_cast<char>('0' + value);
  }
}

// Decimal, with a minus sign for negative values.
void sink_put_wide_int(LineSink &sink, long long value);
inline void sink_put_int(LineSink &sink, long long value) {
  // Most numbers in a line are small and positive: those inline.
  if (value < 0 || value > 0xffffffffLL) {
    sink_put_wide_int(sink, value);
    return;
  }
  const unsigned small = static_cast<unsigned>(value);
  const std::size_t digits = decimal_digits(small);
  char *at = sink_reserve(sink, digits);
  if (at != nullptr) decimal_before(at + digits, small);
}

void sink_put_decimal(LineSink &sink, unsigned long long value);
// Hexadecimal with the 16 digit characters given, no prefix.
void sink_put_hex(LineSink &sink, unsigned long long value, const char *digit_chars);

}  // namespace dynlog

#endif
