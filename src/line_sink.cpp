#include "line_sink.h"

#include <cstring>

namespace dynlog {

void sink_put(LineSink &sink, const char *text, std::size_t n) {
  if (sink.len < sink.cap && n <= sink.cap - sink.len) std::memcpy(sink.buf + sink.len, text, n);
  sink.len += n;
}

void sink_puts(LineSink &sink, const char *text) { sink_put(sink, text, std::strlen(text)); }

namespace {

// A number's digits are few: copied byte by byte, without a call.
void sink_put_short(LineSink &sink, const char *text, std::size_t n) {
  if (sink.len < sink.cap && n <= sink.cap - sink.len) {
    char *out = sink.buf + sink.len;
    for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
  }
  sink.len += n;
}

// Writes the decimal digits of value so that they end at end, two at a time;
// returns where they start.
template <typename Unsigned>
char *decimal_before(char *end, Unsigned value) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839404142434445"
      "46474849505152535455565758596061626364656667686970717273747576777879808182838485868788899091"
      "9293949596979899";
  while (value >= 100) {
    const unsigned pair = static_cast<unsigned>(value % 100) * 2;
    value /= 100;
    end -= 2;
    end[0] = kPairs[pair];
    end[1] = kPairs[pair + 1];
  }
  if (value >= 10) {
    const unsigned pair = static_cast<unsigned>(value) * 2;
    end -= 2;
    end[0] = kPairs[pair];
    end[1] = kPairs[pair + 1];
  } else {
    *--end = static_cast<char>('0' + value);
  }
  return end;
}

char *decimal_before(char *end, unsigned long long value) {
  // Most numbers in a line fit 32 bits, whose division is the cheaper one.
  if (value <= 0xffffffffULL) return decimal_before<unsigned>(end, static_cast<unsigned>(value));
  return decimal_before<unsigned long long>(end, value);
}

}  // namespace

void sink_put_int(LineSink &sink, long long value) {
  char digits[24];
  char *end = digits + sizeof digits;
  // The magnitude in unsigned arithmetic, so that the most negative value
  // needs no special case.
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  char *p = decimal_before(end, magnitude);
  if (value < 0) *--p = '-';
  sink_put_short(sink, p, static_cast<std::size_t>(end - p));
}

void sink_put_decimal(LineSink &sink, unsigned long long value) {
  char digits[24];
  char *end = digits + sizeof digits;
  char *p = decimal_before(end, value);
  sink_put_short(sink, p, static_cast<std::size_t>(end - p));
}

void sink_put_hex(LineSink &sink, unsigned long long value, const char *digit_chars) {
  char digits[24];
  char *end = digits + sizeof digits;
  char *p = end;
  do {
    *--p = digit_chars[value & 0xf];
    value >>= 4;
  } while (value != 0);
  sink_put_short(sink, p, static_cast<std::size_t>(end - p));
}

}  // namespace dynlog
