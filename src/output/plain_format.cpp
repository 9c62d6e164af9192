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
  if (size == ArgSize::kInt) return va_arg(*args, int);
  if (size == ArgSize::kLong) return va_arg(*args, long);
  if (size == ArgSize::kLongLong) return va_arg(*args, long long);
  return va_arg(*args, ssize_t);
}

unsigned long long unsigned_arg(va_list *args, ArgSize size) {
  if (size == ArgSize::kInt) return va_arg(*args, unsigned int);
  if (size == ArgSize::kLong) return va_arg(*args, unsigned long);
  if (size == ArgSize::kLongLong) return va_arg(*args, unsigned long long);
  return va_arg(*args, std::size_t);
}

// Writes one directive's text. Returns false for a directive left to the C
// library. Tests in the order log messages use the directives, so that the
// commonest cost one or two comparisons.
bool put_directive(LineSink &sink, char conversion, ArgSize size, va_list *args) {
  const bool sized = size != ArgSize::kInt;
  if (conversion == 'd' || conversion == 'i') {
    sink_put_int(sink, signed_arg(args, size));
  } else if (conversion == 's' && !sized) {
    const char *text = va_arg(*args, const char *);
    sink_puts(sink, text != nullptr ? text : "(null)");
  } else if (conversion == 'u') {
    sink_put_decimal(sink, unsigned_arg(args, size));
  } else if (conversion == 'x') {
    sink_put_hex(sink, unsigned_arg(args, size), "0123456789abcdef");
  } else if (conversion == 'X') {
    sink_put_hex(sink, unsigned_arg(args, size), "0123456789ABCDEF");
  } else if (conversion == 'c' && !sized) {
    const char c = static_cast<char>(va_arg(*args, int));
    sink_put(sink, &c, 1);
  } else if (conversion == '%' && !sized) {
    sink_put(sink, "%", 1);
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool put_plain_message(LineSink &sink, const char *fmt, va_list *args) {
  for (const char *p = fmt;;) {
    const char *directive = sink_put_piece<PieceEnd::kDirective>(sink, p);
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
    if (!put_directive(sink, *conversion, size, args)) return false;
    p = conversion + 1;
  }
}

// NOLINTEND(clang-analyzer-valist.Uninitialized)

}  // namespace dynlog
