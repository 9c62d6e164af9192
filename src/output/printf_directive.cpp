// SPDX-License-Identifier: MIT
#include "printf_directive.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace dynlog {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The classes of the characters of a directive, looked up in one table:
// a directive is read for every message the C library formats.
enum CharClass : unsigned char {
  kFlag = 1,
  kInteger = 2,  // diouxXbB
  kFloat = 4,    // eEfFgGaA
};

struct CharClasses {
  unsigned char of[256];
  constexpr void mark(const char *set, CharClass cls) {
    for (; *set != '\0'; ++set) of[static_cast<unsigned char>(*set)] |= cls;
  }
  constexpr CharClasses() : of() {
    mark(" +-#0'I", kFlag);
    mark("diouxXbB", kInteger);
    mark("eEfFgGaA", kFloat);
  }
};
constexpr CharClasses kClasses;

bool is_a(char c, CharClass cls) { return (kClasses.of[static_cast<unsigned char>(c)] & cls) != 0; }

// Reads the decimal number at *p, moving *p past its digits. False when it
// does not fit an int (the C library refuses those).
inline bool read_number(const char **p, int *value) {
  long long n = 0;
  const char *q = *p;
  for (; is_digit(*q); ++q) {
    n = n * 10 + (*q - '0');
    if (n > INT_MAX) return false;
  }
  *p = q;
  *value = static_cast<int>(n);
  return true;
}

// An argument number "N$" at *p, N from 1 to kMaxArgPosition written without
// leading zeros; *p moves past it. 0 when there is none, -1 when the digits
// end in '$' but are not such a number.
inline int read_position(const char **p) {
  const char *q = *p;
  if (!is_digit(*q)) return 0;
  int n = 0;
  if (*q == '0' || !read_number(&q, &n)) {
    while (is_digit(*q)) ++q;
    return *q == '$' ? -1 : 0;
  }
  if (*q != '$') return 0;
  if (n > kMaxArgPosition) return -1;
  *p = q + 1;
  return n;
}

// A width or precision at *p: digits (their value in *value), '*', or
// '*N$'. False for a '*' followed by digits that are no argument number, or
// a number too large.
inline bool read_amount(const char **p, bool *star, int *position, int *value) {
  if (**p != '*') return read_number(p, value);
  ++*p;
  *star = true;
  if (!is_digit(**p)) return true;
  *position = read_position(p);
  return *position > 0;
}

enum class Length { kNone, kHH, kH, kL, kLL, kBigL, kQ, kJ, kZ, kBigZ, kT };

inline Length read_length(const char **p) {
  const char c = **p;
  const char next = c != '\0' ? (*p)[1] : '\0';
  Length length = Length::kNone;
  std::size_t n = 1;
  switch (c) {
    case 'h':
      length = next == 'h' ? Length::kHH : Length::kH;
      n = next == 'h' ? 2 : 1;
      break;
    case 'l':
      length = next == 'l' ? Length::kLL : Length::kL;
      n = next == 'l' ? 2 : 1;
      break;
    case 'L':
      length = Length::kBigL;
      break;
    case 'q':
      length = Length::kQ;
      break;
    case 'j':
      length = Length::kJ;
      break;
    case 'z':
      length = Length::kZ;
      break;
    case 'Z':
      length = Length::kBigZ;
      break;
    case 't':
      length = Length::kT;
      break;
    default:
      return Length::kNone;
  }
  *p += n;
  return length;
}

inline ArgType integer_type(Length length) {
  switch (length) {
    case Length::kL:
      return ArgType::kLong;
    case Length::kLL:
    case Length::kBigL:
    case Length::kQ:
      return ArgType::kLongLong;
    case Length::kJ:
      return ArgType::kIntMax;
    case Length::kZ:
    case Length::kBigZ:
      return ArgType::kSize;
    case Length::kT:
      return ArgType::kPtrdiff;
    default:
      return ArgType::kInt;
  }
}

// The value's type for a conversion and its length, kNone with *known
// false for a pair that is not read with certainty.
inline ArgType value_type(char conversion, Length length, bool *known) {
  *known = true;
  const bool plain = length == Length::kNone;
  if (is_a(conversion, kInteger)) return integer_type(length);
  if (conversion == 'n') return ArgType::kPointer;
  if (conversion == 'c' && (plain || length == Length::kL))
    return plain ? ArgType::kInt : ArgType::kWint;
  if (conversion == 's' && (plain || length == Length::kL)) return ArgType::kPointer;
  if (is_a(conversion, kFloat) && (plain || length == Length::kL)) return ArgType::kDouble;
  if (is_a(conversion, kFloat) && length == Length::kBigL) return ArgType::kLongDouble;
  if (plain && conversion == 'C') return ArgType::kWint;
  if (plain && (conversion == 'S' || conversion == 'p')) return ArgType::kPointer;
  if (plain && conversion == 'm') return ArgType::kNone;
  *known = false;
  return ArgType::kNone;
}

}  // namespace

bool read_printf_directive(const char *p, PrintfDirective *d) {
  // Each field set, without clearing the whole first.
  d->stores = d->positional = d->sequential = d->amount_from_args = false;
  d->width_arg = d->precision_arg = d->value_arg = 0;
  d->width_star = d->precision_star = d->digit_flags = d->wide = false;
  d->width = 0;
  const char *q = p + 1;
  if (*q == '%') {
    d->end = q + 1;
    d->value = ArgType::kNone;
    d->conversion = '%';
    d->precision = -1;
    return true;
  }
  d->value_arg = read_position(&q);
  if (d->value_arg < 0) return false;
  for (; is_a(*q, kFlag); ++q) d->digit_flags = d->digit_flags || *q == '\'' || *q == 'I';
  if (!read_amount(&q, &d->width_star, &d->width_arg, &d->width)) return false;
  d->precision = -1;
  if (*q == '.') {
    ++q;
    d->precision = 0;
    if (!read_amount(&q, &d->precision_star, &d->precision_arg, &d->precision)) return false;
  }
  const Length length = read_length(&q);
  bool known = false;
  d->value = value_type(*q, length, &known);
  if (!known) return false;
  d->conversion = *q;
  d->wide = *q == 'S' || *q == 'C' || ((*q == 's' || *q == 'c') && length == Length::kL);
  d->stores = *q == 'n';
  d->end = q + 1;
  d->amount_from_args = d->width_star || d->precision_star;
  const bool takes_value = d->value != ArgType::kNone;
  // Every argument of a directive is numbered, or none is.
  const bool numbered = d->value_arg > 0;
  if ((d->width_star && (d->width_arg > 0) != numbered) ||
      (d->precision_star && (d->precision_arg > 0) != numbered))
    return false;
  if (numbered && !takes_value) return false;
  d->positional = numbered;
  d->sequential = !numbered && (takes_value || d->amount_from_args);
  return true;
}

// *args is always a va_copy its caller made; the analyser cannot follow that
// through the pointer.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
namespace {
template <typename T>
void skip(va_list *args) {
  (void)va_arg(*args, T);
}
}  // namespace

void skip_directive_arguments(const PrintfDirective &d, va_list *args) {
  if (d.width_star) skip<int>(args);
  if (d.precision_star) skip<int>(args);
  skip_value(d.value, args);
}

void skip_value(ArgType value, va_list *args) {
  switch (value) {
    case ArgType::kNone:
      break;
    case ArgType::kInt:
      skip<int>(args);
      break;
    case ArgType::kLong:
      skip<long>(args);
      break;
    case ArgType::kLongLong:
      skip<long long>(args);
      break;
    case ArgType::kIntMax:
      skip<std::intmax_t>(args);
      break;
    case ArgType::kSize:
      skip<std::size_t>(args);
      break;
    case ArgType::kPtrdiff:
      skip<std::ptrdiff_t>(args);
      break;
    case ArgType::kWint:
      skip<std::wint_t>(args);
      break;
    case ArgType::kDouble:
      skip<double>(args);
      break;
    case ArgType::kLongDouble:
      skip<long double>(args);
      break;
    case ArgType::kPointer:
      skip<void *>(args);
      break;
  }
}
// NOLINTEND(clang-analyzer-valist.Uninitialized)

}  // namespace dynlog
