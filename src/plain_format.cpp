#include "plain_format.h"

#include <sys/types.h>

#include <string.h>

namespace dynlog {

// *args is always a va_copy the caller made; the analyser cannot follow that
// through the pointer.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)

namespace {

enum class ArgSize { kInt, kLong, kLongLong, kSize };

// The next argument of a directive's size; *args moves past it.
long long signed_arg(va_list *args, ArgSize size) {
  switch (size) {
    case ArgSize::kLong:
      return va_arg(*args, long);
    case ArgSize::kLongLong:
      return va_arg(*args, long long);
    case ArgSize::kSize:
      return va_arg(*args, ssize_t);
    case ArgSize::kInt:
      break;
  }
  return va_arg(*args, int);
}

unsigned long long unsigned_arg(va_list *args, ArgSize size) {
  switch (size) {
    case ArgSize::kLong:
      return va_arg(*args, unsigned long);
    case ArgSize::kLongLong:
      return va_arg(*args, unsigned long long);
    case ArgSize::kSize:
      return va_arg(*args, std::size_t);
    case ArgSize::kInt:
      break;
  }
  return va_arg(*args, unsigned int);
}

}  // namespace

bool put_plain_message(LineSink &sink, const char *fmt, va_list *args) {
  for (const char *p = fmt;;) {
    const char *directive = strchrnul(p, '%');
    sink_put(sink, p, static_cast<std::size_t>(directive - p));
    if (*directive == '\0') return true;
    const char *conversion = directive + 1;
    ArgSize size = ArgSize::kInt;
    if (*conversion == 'l') {
      ++conversion;
      size = ArgSize::kLong;
      if (*conversion == 'l') {
        ++conversion;
        size = ArgSize::kLongLong;
      }
    } else if (*conversion == 'z') {
      ++conversion;
      size = ArgSize::kSize;
    }
    const bool sized = size != ArgSize::kInt;
    switch (*conversion) {
      case 'd':
      case 'i':
        sink_put_int(sink, signed_arg(args, size));
        break;
      case 'u':
        sink_put_decimal(sink, unsigned_arg(args, size));
        break;
      case 'x':
        sink_put_hex(sink, unsigned_arg(args, size), "0123456789abcdef");
        break;
      case 'X':
        sink_put_hex(sink, unsigned_arg(args, size), "0123456789ABCDEF");
        break;
      case 'c': {
        if (sized) return false;
        const char c = static_cast<char>(va_arg(*args, int));
        sink_put(sink, &c, 1);
        break;
      }
      case 's': {
        if (sized) return false;
        const char *text = va_arg(*args, const char *);
        sink_puts(sink, text != nullptr ? text : "(null)");
        break;
      }
      case '%':
        if (sized) return false;
        sink_put(sink, "%", 1);
        break;
      default:
        return false;
    }
    p = conversion + 1;
  }
}

// NOLINTEND(clang-analyzer-valist.Uninitialized)

}  // namespace dynlog
