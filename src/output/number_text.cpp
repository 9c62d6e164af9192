// SPDX-License-Identifier: MIT
#include "number_text.h"

namespace dynlog {

char *put_wide_decimal(char *at, unsigned long long value) {
  std::size_t digits = 1;
  for (unsigned long long rest = value / 10; rest != 0; rest /= 10) ++digits;
  char *const end = at + digits;
  for (char *p = end; p != at; value /= 10) *--p = static_cast<char>('0' + value % 10);
  return end;
}

char *put_hex(char *at, unsigned long long value, const char *digit_chars) {
  std::size_t digits = 1;
  for (unsigned long long rest = value >> 4; rest != 0; rest >>= 4) ++digits;
  char *const end = at + digits;
  for (char *p = end; p != at; value >>= 4) *--p = digit_chars[value & 0xf];
  return end;
}

}  // namespace dynlog
