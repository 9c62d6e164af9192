// SPDX-License-Identifier: MIT
// The text of a number, written at a place in a line.
#ifndef DYNLOG_NUMBER_TEXT_H
#define DYNLOG_NUMBER_TEXT_H

#include <cstddef>

namespace dynlog {

// The most bytes a number's text takes: "-9223372036854775808".
constexpr std::size_t kMaxNumberText = 20;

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

// Each writes a number's text at `at` and returns its end.

// Decimal, of a value past 32 bits.
char *put_wide_decimal(char *at, unsigned long long value);

// Decimal. Most numbers in a line fit in 32 bits: those inline.
inline char *put_decimal(char *at, unsigned long long value) {
  if (value > 0xffffffffULL) return put_wide_decimal(at, value);
  const auto small = static_cast<unsigned>(value);
  char *const end = at + decimal_digits(small);
  decimal_before(end, small);
  return end;
}

// Decimal, with a minus sign for negative values.
inline char *put_signed_decimal(char *at, long long value) {
  if (value >= 0) return put_decimal(at, static_cast<unsigned long long>(value));
  *at = '-';
  // The magnitude in unsigned arithmetic, so that the most negative value
  // needs no special case.
  return put_decimal(at + 1, 0ULL - static_cast<unsigned long long>(value));
}

// Hexadecimal with the 16 digit characters given, no prefix.
char *put_hex(char *at, unsigned long long value, const char *digit_chars);

}  // namespace dynlog

#endif
