#include "line_layout.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "level_labels.h"
#include "write_all.h"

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

void put_console_prefix(LineSink &sink, const LineOrigin &origin) {
  sink_puts(sink, origin.fname);
  sink_put(sink, ": ", 2);
  sink_put_int(sink, origin.lineno);
  sink_put(sink, ": ", 2);
  sink_put(sink, origin.label, kLabelWidth);
  sink_put(sink, ": ", 2);
}

void put_file_prefix(LineSink &sink, const FilePrefix &prefix) {
  sink_put(sink, prefix.stamp, prefix.stamp_len);
  sink_put(sink, " (", 2);
  sink_put_int(sink, prefix.pid);
  sink_put(sink, "):", 2);
  sink_puts(sink, prefix.origin.fname);
  sink_put(sink, ":", 1);
  sink_put_int(sink, prefix.origin.lineno);
  sink_put(sink, "\t", 1);
  sink_put(sink, prefix.origin.label, kLabelWidth);
  sink_put(sink, ": ", 2);
}

namespace {

enum class ArgSize { kInt, kLong, kLongLong, kSize };

long long signed_arg(va_list args, ArgSize size) {
  switch (size) {
    case ArgSize::kLong:
      return va_arg(args, long);
    case ArgSize::kLongLong:
      return va_arg(args, long long);
    case ArgSize::kSize:
      return va_arg(args, ssize_t);
    case ArgSize::kInt:
      break;
  }
  return va_arg(args, int);
}

unsigned long long unsigned_arg(va_list args, ArgSize size) {
  switch (size) {
    case ArgSize::kLong:
      return va_arg(args, unsigned long);
    case ArgSize::kLongLong:
      return va_arg(args, unsigned long long);
    case ArgSize::kSize:
      return va_arg(args, std::size_t);
    case ArgSize::kInt:
      break;
  }
  return va_arg(args, unsigned int);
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

// Writes the message itself when every directive in fmt is a plain %d, %i,
// %u, %x, %X, %c, %s or %% (no flag, width or precision; for the numbers no
// size or one of l, ll, z), which is what most log messages use; the bytes
// are those printf writes. Returns false, having consumed part of args and
// filled part of sink, at the first other directive: the message is then
// left to the C library's formatter.
bool put_plain_message(LineSink &sink, const char *fmt, va_list args) {
  for (const char *p = fmt;;) {
    const char *directive = std::strchr(p, '%');
    if (directive == nullptr) {
      sink_puts(sink, p);
      return true;
    }
    sink_put(sink, p, static_cast<std::size_t>(directive - p));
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
        const char c = static_cast<char>(va_arg(args, int));
        sink_put(sink, &c, 1);
        break;
      }
      case 's': {
        if (sized) return false;
        const char *text = va_arg(args, const char *);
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

// Formats the message after the prefix already in sink. Returns the message's
// length, or -1 when the format cannot be expanded.
int put_message(LineSink &sink, const char *fmt, va_list ap) {
  if (fmt == nullptr) return 0;
  const std::size_t start = sink.len;
  va_list args;
  va_copy(args, ap);
  const bool plain = put_plain_message(sink, fmt, args);
  va_end(args);
  if (plain) {
    // printf's limit: a longer message cannot be expanded.
    const std::size_t n = sink.len - start;
    return n <= static_cast<std::size_t>(INT_MAX) ? static_cast<int>(n) : -1;
  }
  sink.len = start;
  va_copy(args, ap);
  char *at = sink.len < sink.cap ? sink.buf + sink.len : nullptr;
  const std::size_t room = sink.len < sink.cap ? sink.cap - sink.len : 0;
  const int n = std::vsnprintf(at, room, fmt, args);
  va_end(args);
  if (n > 0) sink.len += static_cast<std::size_t>(n);
  return n;
}

// Last resort when a long line cannot get its buffer: the prefix, then the
// message straight from the formatter, in several writes but complete.
bool write_unbuffered(int fd, PrefixWriter prefix, const void *context, const char *fmt,
                      va_list ap) {
  char head[kStackLineBytes];
  LineSink sink = {head, sizeof head, 0};
  prefix(sink, context);
  bool ok = write_all(fd, head, sink.len < sink.cap ? sink.len : sink.cap);
  if (fmt != nullptr) {
    va_list args;
    va_copy(args, ap);
    ok = vdprintf(fd, fmt, args) >= 0 && ok;
    va_end(args);
  }
  return ok;
}

}  // namespace

bool write_line(int fd, PrefixWriter prefix, const void *context, const char *fmt, va_list ap) {
  char stack_line[kStackLineBytes];
  LineSink sink = {stack_line, sizeof stack_line, 0};
  prefix(sink, context);
  const std::size_t prefix_len = sink.len;
  if (put_message(sink, fmt, ap) < 0) sink.len = prefix_len;
  // vsnprintf always terminates, so a message that exactly fills the buffer
  // has lost its last byte: it, too, takes the long way.
  if (sink.len < sink.cap) return write_all(fd, stack_line, sink.len);

  const std::size_t needed = sink.len + 1;
  char *heap_line = static_cast<char *>(std::malloc(needed));
  if (heap_line == nullptr) return write_unbuffered(fd, prefix, context, fmt, ap);
  LineSink long_sink = {heap_line, needed, 0};
  prefix(long_sink, context);
  if (put_message(long_sink, fmt, ap) < 0) long_sink.len = prefix_len;
  const bool ok = write_all(fd, heap_line, long_sink.len < needed ? long_sink.len : needed - 1);
  std::free(heap_line);
  return ok;
}

}  // namespace dynlog
