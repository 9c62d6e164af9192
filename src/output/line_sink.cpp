#include "line_sink.h"

namespace dynlog {

namespace {

std::size_t wide_decimal_digits(unsigned long long value) {
  std::size_t n = 1;
  for (; value >= 10; value /= 10) ++n;
  return n;
}

void wide_decimal_before(char *end, unsigned long long value) {
  do {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
}

// The digits go straight into the line, after an optional sign.
void put_decimal(LineSink &sink, unsigned long long magnitude, bool negative) {
  // 32-bit division is the cheaper one.
  const bool narrow = magnitude <= 0xffffffffULL;
  const std::size_t digits =
      narrow ? decimal_digits(static_cast<unsigned>(magnitude)) : wide_decimal_digits(magnitude);
  char *at = sink_reserve(sink, digits + (negative ? 1 : 0));
  if (at == nullptr) return;
  if (negative) *at++ = '-';
  if (narrow) {
    decimal_before(at + digits, static_cast<unsigned>(magnitude));
  } else {
    wide_decimal_before(at + digits, magnitude);
  }
}

}  // namespace

void sink_put_wide_int(LineSink &sink, long long value) {
  // The magnitude in unsigned arithmetic, so that the most negative value
  // needs no special case.
  const unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                                 : static_cast<unsigned long long>(value);
  put_decimal(sink, magnitude, value < 0);
}

void sink_put_decimal(LineSink &sink, unsigned long long value) { put_decimal(sink, value, false); }

void sink_put_hex(LineSink &sink, unsigned long long value, const char *digit_chars) {
  std::size_t digits = 1;
  for (unsigned long long rest = value >> 4; rest != 0; rest >>= 4) ++digits;
  char *at = sink_reserve(sink, digits);
  if (at == nullptr) return;
  for (char *p = at + digits; p != at; value >>= 4) *--p = digit_chars[value & 0xf];
}

}  // namespace dynlog
