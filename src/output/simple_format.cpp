// SPDX-License-Identifier: MIT
#include "simple_format.h"

#include <sys/types.h>

#include <cstring>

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

// Copies a string argument, in a grown buffer when the room runs short
// (end then moves). Returns null when it cannot grow.
__attribute__((always_inline)) inline char *put_text(char *at, char *&end, LineBuffer &line,
                                                     const char *text) {
  if (copy_piece_words<PieceEnd::kText>(&at, &text, kWordwisePieceWords) != nullptr) return at;
  // A long text: measured by the C library, then copied.
  const std::size_t n = std::strlen(text);
  const auto room = static_cast<std::size_t>(end - at);
  if (n > room || room - n < kSimpleMargin) {
    at = line.grow(at, n + kSimpleMargin);
    if (at == nullptr) return nullptr;
    end = line.buf + line.cap;
  }
  // A piece of a line, which is not terminated.
  // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
  std::memcpy(at, text, n);
  return at + n;
}

// Writes the text of a directive other than an unsized %d or %s, which the
// formatter writes itself. Returns null for a directive left to the C
// library.
__attribute__((noinline)) char *put_directive(char *at, char conversion, ArgSize size,
                                              va_list *args) {
  const bool sized = size != ArgSize::kInt;
  if (conversion == 'd' || conversion == 'i') return put_signed_decimal(at, signed_arg(args, size));
  if (conversion == 'u') return put_decimal(at, unsigned_arg(args, size));
  if (conversion == 'x') return put_hex(at, unsigned_arg(args, size), "0123456789abcdef");
  if (conversion == 'X') return put_hex(at, unsigned_arg(args, size), "0123456789ABCDEF");
  if (conversion == 'c' && !sized) {
    *at = static_cast<char>(va_arg(*args, int));
    return at + 1;
  }
  if (conversion == '%' && !sized) {
    *at = '%';
    return at + 1;
  }
  return nullptr;
}

}  // namespace

namespace {

char *put_simple(char *at, LineBuffer &line, const char *fmt, va_list *args) {
  char *end = line.buf + line.cap;
  for (;;) {
    // Each step writes at most kSimpleMargin bytes: a piece's words, then a
    // number or a string argument's first words (a longer one is measured
    // first).
    if (static_cast<std::size_t>(end - at) < kSimpleMargin) {
      at = line.grow(at, kSimpleMargin);
      if (at == nullptr) return nullptr;
      end = line.buf + line.cap;
    }
    const char *directive = copy_piece_words<PieceEnd::kDirective>(&at, &fmt, kWordwisePieceWords);
    if (directive == nullptr) continue;  // a long piece: its next words
    if (*directive == '\0') return at;
    const char *conversion = directive + 1;
    // The two directives nearly every message uses, first.
    if (*conversion == 'd') {
      at = put_signed_decimal(at, va_arg(*args, int));
      fmt = conversion + 1;
      continue;
    }
    if (*conversion == 's') {
      const char *text = va_arg(*args, const char *);
      at = put_text(at, end, line, text != nullptr ? text : "(null)");
      if (at == nullptr) return nullptr;
      fmt = conversion + 1;
      continue;
    }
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
    at = put_directive(at, *conversion, size, args);
    if (at == nullptr) return nullptr;
    fmt = conversion + 1;
  }
}

}  // namespace

char *put_simple_message(char *at, LineBuffer &line, const Message &message) {
  // The formatter's own copy of the arguments (message.h).
  va_list args;
  va_copy(args, *message.args_);
  char *const end = put_simple(at, line, message.fmt_, &args);
  va_end(args);
  return end;
}

// NOLINTEND(clang-analyzer-valist.Uninitialized)

}  // namespace dynlog
