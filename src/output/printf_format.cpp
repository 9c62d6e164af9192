// SPDX-License-Identifier: MIT
#include "printf_format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shared/cancellation_off.h"
#include "write_all.h"

namespace dynlog {

namespace {

// A %n directive is rewritten to take the same pointer argument and print
// nothing: a string of precision 0, which the C library never reads.
constexpr char kStoreReplacement[] = ".0s";
constexpr std::size_t kReplacementLen = sizeof kStoreReplacement - 1;

// Rewritten formats up to this size are kept in static storage (under the
// output lock); a longer one gets a heap buffer.
constexpr std::size_t kFormatCopyBytes = 512;
char format_copy[kFormatCopyBytes];

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_one_of(char c, const char *set) { return c != '\0' && std::strchr(set, c) != nullptr; }

// Past the digits at p, and a following '$' when there were digits.
const char *skip_position(const char *p) {
  const char *q = p;
  while (is_digit(*q)) ++q;
  return q != p && *q == '$' ? q + 1 : p;
}

// Past a width or precision value at p: digits, or '*' with an optional
// argument position. Sets *from_args for '*'.
const char *skip_amount(const char *p, bool *from_args) {
  if (*p != '*') {
    while (is_digit(*p)) ++p;
    return p;
  }
  *from_args = true;
  return skip_position(p + 1);
}

// One directive, from the character after its '%'.
struct Directive {
  const char *position_end;  // end of an "N$" argument position
  const char *conversion;    // the conversion character (may be the terminator)
  bool amount_from_args;     // a '*' width or precision
};

Directive parse_directive(const char *p) {
  Directive d = {skip_position(p), nullptr, false};
  const char *q = d.position_end;
  while (is_one_of(*q, "-+ #0'I")) ++q;
  q = skip_amount(q, &d.amount_from_args);
  if (*q == '.') q = skip_amount(q + 1, &d.amount_from_args);
  while (is_one_of(*q, "hlLqjzZt")) ++q;
  d.conversion = q;
  return d;
}

constexpr std::size_t kCannotRewrite = static_cast<std::size_t>(-1);

// Copies fmt to out (when not null) with every %n rewritten, and returns the
// copy's length, or kCannotRewrite. *stores counts the %n directives.
std::size_t rewrite_stores(const char *fmt, char *out, int *stores) {
  std::size_t len = 0;
  const auto put = [&](const char *from, std::size_t n) {
    if (out != nullptr) std::memcpy(out + len, from, n);
    len += n;
  };
  *stores = 0;
  for (const char *p = fmt;;) {
    const char *percent = std::strchr(p, '%');
    if (percent == nullptr) {
      put(p, std::strlen(p));
      return len;
    }
    const Directive d = parse_directive(percent + 1);
    if (*d.conversion != 'n') {
      const char *end = *d.conversion == '\0' ? d.conversion : d.conversion + 1;
      put(p, static_cast<std::size_t>(end - p));
      if (*d.conversion == '\0') return len;
      p = end;
      continue;
    }
    if (d.amount_from_args) return kCannotRewrite;
    ++*stores;
    put(p, static_cast<std::size_t>(d.position_end - p));
    put(kStoreReplacement, kReplacementLen);
    p = d.conversion + 1;
  }
}

// The format handed to the C library: fmt itself, or its copy without %n.
class SafeFormat {
 public:
  explicit SafeFormat(const char *fmt) : text_(fmt), heap_(nullptr) {
    int stores = 0;
    const std::size_t len = rewrite_stores(fmt, nullptr, &stores);
    if (len == kCannotRewrite) {
      text_ = nullptr;
      return;
    }
    if (stores == 0) return;
    char *copy = format_copy;
    if (len >= kFormatCopyBytes) {
      heap_ = static_cast<char *>(std::malloc(len + 1));
      copy = heap_;
    }
    if (copy == nullptr) {
      text_ = nullptr;
      return;
    }
    rewrite_stores(fmt, copy, &stores);
    copy[len] = '\0';
    text_ = copy;
  }
  ~SafeFormat() { std::free(heap_); }
  SafeFormat(const SafeFormat &) = delete;
  SafeFormat &operator=(const SafeFormat &) = delete;

  // Null when the format cannot be made safe.
  const char *text() const { return text_; }

 private:
  const char *text_;
  char *heap_;
};

}  // namespace

// The rewritten format is not a literal, but it has exactly the directives
// (and so the arguments) of the caller's, which the compiler checked. ap is
// always the caller's started list, which the analyser cannot see from here.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

bool put_printf_message(LineSink &sink, int caller_errno, const char *fmt, va_list ap) {
  const SafeFormat safe(fmt);
  if (safe.text() == nullptr) return false;
  char *at = sink.len < sink.cap ? sink.buf + sink.len : nullptr;
  const std::size_t room = sink.len < sink.cap ? sink.cap - sink.len : 0;
  errno = caller_errno;
  va_list args;
  va_copy(args, ap);
  const int n = std::vsnprintf(at, room, safe.text(), args);
  va_end(args);
  if (n < 0) return false;
  sink.len += static_cast<std::size_t>(n);
  return true;
}

bool write_printf_message(int fd, int caller_errno, const char *fmt, va_list ap, bool *refused) {
  const SafeFormat safe(fmt);
  errno = caller_errno;
  va_list args;
  va_copy(args, ap);
  // Measured first: a refused format must not leave part of its text.
  *refused = safe.text() == nullptr || std::vsnprintf(nullptr, 0, safe.text(), args) < 0;
  va_end(args);
  if (*refused) return false;
  // The C library's writes are cancellation points; the caller holds the
  // output lock.
  const CancellationOff no_cancel;
  errno = caller_errno;
  va_copy(args, ap);
  const bool ok = vdprintf(fd, safe.text(), args) >= 0;
  va_end(args);
  return ok;
}

#pragma GCC diagnostic pop
// NOLINTEND(clang-analyzer-valist.Uninitialized)

namespace {
bool lacks_newline(const char *fmt, std::size_t len) { return len == 0 || fmt[len - 1] != '\n'; }
}  // namespace

void put_refused_format(LineSink &sink, const char *fmt) {
  const std::size_t len = std::strlen(fmt);
  sink_put(sink, fmt, len);
  if (lacks_newline(fmt, len)) sink_put(sink, "\n", 1);
}

bool write_refused_format(int fd, const char *fmt) {
  const std::size_t len = std::strlen(fmt);
  const bool ok = write_all(fd, fmt, len);
  return (!lacks_newline(fmt, len) || write_all(fd, "\n", 1)) && ok;
}

}  // namespace dynlog
