// SPDX-License-Identifier: MIT
#include "printf_bound.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "printf_directive.h"

namespace dynlog {

namespace {

constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

// The most a number's digits take: 64 binary digits, a "0b" and a sign.
constexpr std::size_t kIntegerDigits = 67;
// The integer digits of the largest double and long double in %f.
constexpr std::size_t kDoubleDigits = 309;
constexpr std::size_t kLongDoubleDigits = 4933;
// What %e, %g and %a add to their precision: sign, point, exponent, "0x".
constexpr std::size_t kFloatExtra = 40;
// Longer than any of the C library's error texts.
constexpr std::size_t kErrorText = 256;
// Grouped digits, or digits of the locale's own, take at most this many
// times as many bytes.
constexpr std::size_t kDigitFlagsFactor = 8;

// *args is always a va_copy; the analyser cannot follow that through the
// pointer.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)

// The most a string argument takes.
// The most a string argument takes, or more than `enough` when it takes
// more than that (the text is read no further).
std::size_t string_bound(const PrintfDirective &d, int precision, std::size_t enough,
                         va_list *args) {
  const void *text = va_arg(*args, const void *);
  if (text == nullptr) return 6;  // "(null)"
  std::size_t scan = enough < kNoLimit ? enough + 1 : kNoLimit;
  if (precision >= 0 && static_cast<std::size_t>(precision) < scan) {
    scan = static_cast<std::size_t>(precision);
  }
  if (d.wide) {
    if (precision >= 0) return scan;  // the precision counts bytes
    return wcsnlen(static_cast<const wchar_t *>(text), scan) * MB_CUR_MAX;
  }
  return strnlen(static_cast<const char *>(text), scan);
}

// The most the value of a directive takes, fetched from *args.
std::size_t value_bound(const PrintfDirective &d, int precision, std::size_t enough,
                        va_list *args) {
  const auto digits = static_cast<std::size_t>(precision > 0 ? precision : 0);
  std::size_t n = 0;
  switch (d.conversion) {
    case 's':
    case 'S':
      return string_bound(d, precision, enough, args);
    case 'c':
    case 'C':
      skip_value(d.value, args);
      return d.wide ? MB_CUR_MAX : 1;
    case 'p':  // "0x", the digits (a precision counts them), a sign
      skip_value(d.value, args);
      return (digits > 2 * sizeof(void *) ? digits : 2 * sizeof(void *)) + 3;
    case 'm':
      return kErrorText;
    case '%':
      return 1;
    case 'n':
      skip_value(d.value, args);
      return 0;
    case 'f':
    case 'F':
      n = (d.value == ArgType::kLongDouble ? kLongDoubleDigits : kDoubleDigits) +
          (precision < 0 ? 6 : digits) + 3;
      break;
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      n = (precision < 0 ? 2 * sizeof(long double) : digits) + kFloatExtra;
      break;
    default:  // the integers
      n = (digits > kIntegerDigits ? digits : kIntegerDigits) + 3;
      break;
  }
  skip_value(d.value, args);
  return d.digit_flags ? n * kDigitFlagsFactor : n;
}

}  // namespace

std::size_t directive_length_bound(const PrintfDirective &d, std::size_t enough, va_list *args) {
  std::size_t width = static_cast<std::size_t>(d.width);
  if (d.width_star) width = static_cast<std::size_t>(std::llabs(va_arg(*args, int)));
  int precision = d.precision;
  if (d.precision_star) precision = va_arg(*args, int);
  const std::size_t value = value_bound(d, precision, enough, args);
  return value > width ? value : width;
}

// NOLINTEND(clang-analyzer-valist.Uninitialized)

}  // namespace dynlog
