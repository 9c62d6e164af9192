// SPDX-License-Identifier: MIT
#include "printf_format.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "printf_bound.h"
#include "printf_directive.h"
#include "sys/cancellation_off.h"

namespace dynlog {

namespace {

// Pieces of a format handed to the C library on their own, and rewritten
// formats up to this size, are kept in static storage (under the output
// lock); a longer rewritten format gets a heap buffer.
constexpr std::size_t kFormatCopyBytes = 512;
char format_copy[kFormatCopyBytes];

// How a format is formatted.
enum class FormatKind {
  kUnread,          // not read with certainty: written as given
  kWithoutStores,   // handed to the C library as it is
  kStoresInTurn,    // %n, every argument taken in turn
  kStoresNumbered,  // %n, every argument numbered
};

// The '%' of the next directive at or after p, or null. A simple loop: the
// text between directives is short, and the C library's search costs more
// to start than to run.
const char *next_percent(const char *p) {
  for (; *p != '\0'; ++p) {
    if (*p == '%') return p;
  }
  return nullptr;
}

// Bounds past this are no bound: such a line is measured first.
constexpr std::size_t kLongestBound = std::size_t{64} << 20;

// What a reading of a format found of its length, when asked.
struct LengthBound {
  std::size_t enough;  // bounds past this need not be exact
  std::size_t bytes;   // at least the text's length, or more than enough
  int directives;
};

// Reads every directive of fmt. A format whose arguments are numbered must
// number each from 1 to the highest without a gap (the C library could not
// know the type of a missing one; a fortified one stops the process), give
// each one type (the C library would read it as one of them), and not also
// take arguments in turn. With bound, also bounds the length of the text
// for ap (directive_length_bound), or sets its bytes to kNoLengthBound for
// numbered arguments.
FormatKind read_format(const char *fmt, va_list ap, LengthBound *bound) {
  bool in_turn = false;
  bool numbered = false;
  bool stores = false;
  bool stores_with_amount = false;
  bool conflict = false;
  // Cleared when the first numbered directive is seen: most formats have none.
  ArgType types[kMaxArgPosition + 1];
  int highest = 0;
  const auto use = [&](int position, ArgType type) {
    if (position <= 0) return;
    if (highest == 0) std::memset(types, 0, sizeof types);
    conflict = conflict || (types[position] != ArgType::kNone && types[position] != type);
    types[position] = type;
    if (position > highest) highest = position;
  };
  va_list args;
  if (bound != nullptr) {
    va_copy(args, ap);
    bound->bytes = 0;
    bound->directives = 0;
  }
  const char *p = fmt;
  for (const char *percent = next_percent(p); percent != nullptr; percent = next_percent(p)) {
    PrintfDirective d;
    if (!read_printf_directive(percent, &d)) {
      in_turn = numbered = true;  // unread
      break;
    }
    in_turn = in_turn || d.sequential;
    numbered = numbered || d.positional;
    stores = stores || d.stores;
    stores_with_amount = stores_with_amount || (d.stores && d.amount_from_args);
    use(d.width_arg, ArgType::kInt);
    use(d.precision_arg, ArgType::kInt);
    use(d.value_arg, d.value);
    if (bound != nullptr && !numbered) {
      ++bound->directives;
      if (bound->bytes <= bound->enough) {
        bound->bytes += static_cast<std::size_t>(percent - p);
        const std::size_t left = bound->bytes <= bound->enough ? bound->enough - bound->bytes : 0;
        bound->bytes += directive_length_bound(d, left, &args);
      }
    }
    p = d.end;
  }
  if (bound != nullptr) {
    va_end(args);
    if (numbered) {
      bound->bytes = kNoLengthBound;
    } else if (bound->bytes <= bound->enough) {
      bound->bytes += std::strlen(p);
    }
  }
  if (conflict || (in_turn && numbered)) return FormatKind::kUnread;
  for (int i = 1; i <= highest; ++i) {
    if (types[i] == ArgType::kNone) return FormatKind::kUnread;
  }
  if (!stores) return FormatKind::kWithoutStores;
  if (!numbered) return FormatKind::kStoresInTurn;
  // A numbered %n's width or precision argument would be left without a
  // directive of its own.
  return stores_with_amount ? FormatKind::kUnread : FormatKind::kStoresNumbered;
}

// Where the formatted text of each piece goes.
class Output {
 public:
  virtual ~Output() = default;
  // False when the C library refuses the piece.
  virtual bool put(const char *piece, va_list args) __attribute__((format(printf, 2, 0))) = 0;
};

// The pieces and the rewritten format are not literals, but they have
// exactly the directives (and so the arguments) of the caller's format,
// which the compiler checked. ap is always the caller's started list, which
// the analyser cannot see from here.
// NOLINTBEGIN(clang-analyzer-valist.Uninitialized)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// The pieces of a format taken in turn, each built in format_copy and
// handed to the C library when it is full or a %n ends it, from the
// arguments the pieces before it left.
class InTurnPieces {
 public:
  InTurnPieces(va_list ap, Output &out) : out_(out) { va_copy(rest_, ap); }
  ~InTurnPieces() { va_end(rest_); }
  InTurnPieces(const InTurnPieces &) = delete;
  InTurnPieces &operator=(const InTurnPieces &) = delete;

  // Adds n bytes (text, or directives whole) to the piece, the piece before
  // them handed over first when they do not fit after it. False when that
  // piece was refused.
  bool add(const char *from, std::size_t n) {
    if (len_ + n >= kFormatCopyBytes && !flush()) return false;
    std::memcpy(format_copy + len_, from, n);
    len_ += n;
    return true;
  }

  // The room the piece has left.
  std::size_t room() const { return kFormatCopyBytes - 1 - len_; }

  // Hands the piece over and empties it. False when the C library refused
  // it.
  bool flush() {
    if (len_ == 0) return true;
    format_copy[len_] = '\0';
    len_ = 0;
    return put(format_copy);
  }

  // A directive longer than any piece, handed over on its own from a copy
  // on the heap. False when it was refused or no memory could be had.
  bool put_long(const char *from, std::size_t n) {
    if (!flush()) return false;
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, from, n);
    copy[n] = '\0';
    const bool ok = put(copy);
    std::free(copy);
    return ok;
  }

  // A directive whose arguments are passed over.
  void skip(const PrintfDirective &d) { skip_directive_arguments(d, &rest_); }

 private:
  bool put(const char *piece) {
    va_list args;
    va_copy(args, rest_);
    const bool ok = out_.put(piece, args);
    va_end(args);
    PrintfDirective d;
    for (const char *p = std::strchr(piece, '%'); p != nullptr; p = std::strchr(d.end, '%')) {
      read_printf_directive(p, &d);
      skip_directive_arguments(d, &rest_);
    }
    return ok;
  }

  Output &out_;
  va_list rest_;
  std::size_t len_ = 0;
};

// The format in turn, in pieces of at most kFormatCopyBytes - 1 bytes, a
// longer directive in a piece of its own. A %n ends a piece and its
// arguments are fetched and passed over, so the C library never sees them:
// no store, and no sanitizer reads the pointer. The pieces are directives
// whole and text, so each formats as it would in the whole. The first
// piece refused ends it: the C library would refuse the whole format.
bool format_in_turn(const char *fmt, va_list ap, Output &out) {
  InTurnPieces pieces(ap, out);
  for (const char *p = fmt; *p != '\0';) {
    if (*p != '%') {
      const char *text_end = std::strchr(p, '%');
      if (text_end == nullptr) text_end = p + std::strlen(p);
      while (p < text_end) {
        if (pieces.room() == 0 && !pieces.flush()) return false;
        const auto left = static_cast<std::size_t>(text_end - p);
        const std::size_t n = left < pieces.room() ? left : pieces.room();
        if (!pieces.add(p, n)) return false;
        p += n;
      }
      continue;
    }
    PrintfDirective d;
    read_printf_directive(p, &d);
    const auto n = static_cast<std::size_t>(d.end - p);
    if (d.stores) {
      if (!pieces.flush()) return false;
      pieces.skip(d);
    } else if (!(n < kFormatCopyBytes ? pieces.add(p, n) : pieces.put_long(p, n))) {
      return false;
    }
    p = d.end;
  }
  return pieces.flush();
}

// A %n whose arguments are numbered: rewritten to take the same argument
// and print nothing, a string of precision 0, which the C library never
// reads (and whose numbered argument the sanitizers do not follow).
constexpr char kStoreReplacement[] = ".0s";
constexpr std::size_t kReplacementLen = sizeof kStoreReplacement - 1;

// Copies fmt to out (when not null) with every %N$n rewritten to %N$.0s, and
// returns the copy's length.
std::size_t rewrite_numbered_stores(const char *fmt, char *out) {
  std::size_t len = 0;
  const auto put = [&](const char *from, std::size_t n) {
    if (out != nullptr) std::memcpy(out + len, from, n);
    len += n;
  };
  const char *p = fmt;
  for (const char *percent = std::strchr(p, '%'); percent != nullptr;
       percent = std::strchr(p, '%')) {
    PrintfDirective d;
    read_printf_directive(percent, &d);
    if (!d.stores) {
      put(p, static_cast<std::size_t>(d.end - p));
    } else {
      // The "%N$" of the directive: its digits end at the '$'.
      const char *dollar = std::strchr(percent, '$');
      put(p, static_cast<std::size_t>(dollar + 1 - p));
      put(kStoreReplacement, kReplacementLen);
    }
    p = d.end;
  }
  put(p, std::strlen(p));
  return len;
}

// A numbered format with its %n rewritten, in format_copy or on the heap.
class RewrittenFormat {
 public:
  explicit RewrittenFormat(const char *fmt) : text_(nullptr), heap_(nullptr) {
    const std::size_t len = rewrite_numbered_stores(fmt, nullptr);
    char *copy = format_copy;
    if (len >= kFormatCopyBytes) {
      heap_ = static_cast<char *>(std::malloc(len + 1));
      copy = heap_;
    }
    if (copy == nullptr) return;
    rewrite_numbered_stores(fmt, copy);
    copy[len] = '\0';
    text_ = copy;
  }
  ~RewrittenFormat() { std::free(heap_); }
  RewrittenFormat(const RewrittenFormat &) = delete;
  RewrittenFormat &operator=(const RewrittenFormat &) = delete;

  // Null when no memory could be had for it.
  const char *text() const { return text_; }

 private:
  const char *text_;
  char *heap_;
};

// Formats fmt and ap into out as printf would, except that %n stores nothing
// and writes nothing. False when the format is not read with certainty,
// when the C library refuses it, or when no memory could be had for a
// rewritten format.
bool format_without_stores(FormatKind kind, const char *fmt, va_list ap, Output &out) {
  switch (kind) {
    case FormatKind::kUnread:
      return false;
    case FormatKind::kWithoutStores: {
      va_list args;
      va_copy(args, ap);
      const bool ok = out.put(fmt, args);
      va_end(args);
      return ok;
    }
    case FormatKind::kStoresInTurn:
      return format_in_turn(fmt, ap, out);
    case FormatKind::kStoresNumbered: {
      const RewrittenFormat rewritten(fmt);
      if (rewritten.text() == nullptr) return false;
      va_list args;
      va_copy(args, ap);
      const bool ok = out.put(rewritten.text(), args);
      va_end(args);
      return ok;
    }
  }
  return false;
}

// Each piece formatted into the room a line has left, and counted past it.
class BufferOutput final : public Output {
 public:
  BufferOutput(LineBuffer &line, int caller_errno) : line_(line), errno_(caller_errno) {}
  bool put(const char *piece, va_list args) override {
    char *at = line_.len < line_.cap ? line_.buf + line_.len : nullptr;
    const std::size_t room = line_.len < line_.cap ? line_.cap - line_.len : 0;
    errno = errno_;
    const int n = std::vsnprintf(at, room, piece, args);
    if (n < 0) return false;
    line_.len += static_cast<std::size_t>(n);
    return true;
  }

 private:
  LineBuffer &line_;
  int errno_;
};

// Each piece measured only.
class MeasureOutput final : public Output {
 public:
  explicit MeasureOutput(int caller_errno) : errno_(caller_errno) {}
  bool put(const char *piece, va_list args) override {
    errno = errno_;
    return std::vsnprintf(nullptr, 0, piece, args) >= 0;
  }

 private:
  int errno_;
};

// Each piece written to a descriptor through the C library's buffering.
class DescriptorOutput final : public Output {
 public:
  DescriptorOutput(int fd, int caller_errno) : fd_(fd), errno_(caller_errno) {}
  bool put(const char *piece, va_list args) override {
    errno = errno_;
    return vdprintf(fd_, piece, args) >= 0;
  }

 private:
  int fd_;
  int errno_;
};

// What a growth adds past what it was asked for: the text after a long
// piece is mostly short, and then needs no growth of its own.
constexpr std::size_t kGrowthSlack = 256;

// Room in line for n bytes and a terminator after them, the line grown
// when it has less; false when it cannot grow.
bool room_for(LineBuffer &line, std::size_t n) {
  if (line.len < line.cap && line.cap - line.len > n) return true;
  return line.room_for(n + kGrowthSlack);
}

bool put_bytes(LineBuffer &line, const char *from, std::size_t n) {
  if (!room_for(line, n)) return false;
  std::memcpy(line.buf + line.len, from, n);
  line.len += n;
  return true;
}

// What building a message in a growing buffer came to.
enum class Grown {
  kWhole,
  kRefused,  // the C library refused a directive: it would refuse the whole
  kNoRoom,   // the buffer could not grow, or a directive is too long to copy
};

// One directive (its text at percent) formatted by the C library into line,
// grown to its length, from the arguments *rest holds, which then moves
// past them.
Grown put_one_directive(LineBuffer &line, int caller_errno, const char *percent,
                        const PrintfDirective &d, va_list *rest) {
  const auto n = static_cast<std::size_t>(d.end - percent);
  if (n >= kFormatCopyBytes || !room_for(line, 0)) return Grown::kNoRoom;
  std::memcpy(format_copy, percent, n);
  format_copy[n] = '\0';
  for (int attempt = 0; attempt < 2; ++attempt) {
    va_list args;
    va_copy(args, *rest);
    errno = caller_errno;
    const int written = std::vsnprintf(line.buf + line.len, line.cap - line.len, format_copy, args);
    va_end(args);
    if (written < 0) return Grown::kRefused;
    const auto len = static_cast<std::size_t>(written);
    if (len < line.cap - line.len) {
      line.len += len;
      skip_directive_arguments(d, rest);
      return Grown::kWhole;
    }
    if (!room_for(line, len)) return Grown::kNoRoom;
  }
  return Grown::kNoRoom;
}

// A simple %s: its text is copied, its length found once.
bool is_simple_string(const PrintfDirective &d) {
  return d.conversion == 's' && !d.wide && d.width == 0 && !d.width_star && d.precision < 0 &&
         !d.precision_star;
}

// A message too long for its line buffer, whose arguments are taken in
// turn, built in the buffer as it grows: text and simple strings copied,
// each other directive formatted by the C library on its own, a %n's
// arguments passed over. Having added part of it when not whole.
Grown put_growing(LineBuffer &line, int caller_errno, const char *fmt, va_list ap) {
  va_list rest;
  va_copy(rest, ap);
  Grown grown = Grown::kWhole;
  for (const char *p = fmt; grown == Grown::kWhole;) {
    const char *percent = next_percent(p);
    const std::size_t text =
        percent != nullptr ? static_cast<std::size_t>(percent - p) : std::strlen(p);
    if (!put_bytes(line, p, text)) grown = Grown::kNoRoom;
    if (percent == nullptr) break;
    PrintfDirective d;
    read_printf_directive(percent, &d);
    p = d.end;
    if (d.stores) {
      skip_directive_arguments(d, &rest);
    } else if (is_simple_string(d)) {
      const char *s = va_arg(rest, const char *);
      if (s == nullptr) s = "(null)";
      if (grown == Grown::kWhole && !put_bytes(line, s, std::strlen(s))) grown = Grown::kNoRoom;
    } else if (grown == Grown::kWhole) {
      grown = put_one_directive(line, caller_errno, percent, d, &rest);
    }
  }
  va_end(rest);
  return grown;
}

// Formats with more directives than this that may not fit get a buffer of
// the size they may take and are formatted whole: one call to the C
// library per directive would cost more than measuring past the room.
constexpr int kMostDirectivesOneByOne = 16;

// A line in pieces: what it holds written out, then the message straight
// from the C library's buffering, measured first so that a refused format
// writes nothing.
bool put_in_pieces(LineBuffer &line, int caller_errno, const char *fmt, va_list ap) {
  const FormatKind kind = read_format(fmt, ap, nullptr);
  MeasureOutput measure(caller_errno);
  if (!format_without_stores(kind, fmt, ap, measure)) return false;
  line.flush_pieces();
  // The C library's writes are cancellation points; the caller holds the
  // output lock.
  const CancellationOff no_cancel;
  DescriptorOutput out(line.pieces_fd, caller_errno);
  if (!format_without_stores(kind, fmt, ap, out)) line.pieces_failed = true;
  return true;
}

}  // namespace

bool put_printf_message(LineBuffer &line, int caller_errno, const char *fmt, va_list ap) {
  if (line.in_pieces()) return put_in_pieces(line, caller_errno, fmt, ap);
  const std::size_t room = line.len < line.cap ? line.cap - line.len : 0;
  LengthBound bound = {room, 0, 0};
  const FormatKind kind = read_format(fmt, ap, &bound);
  if (kind == FormatKind::kUnread) return false;
  const std::size_t before = line.len;
  // A message that may not fit its line buffer is built so that it is
  // formatted once: the C library measures what goes past its room at many
  // times the cost of writing it.
  if (bound.bytes >= room && bound.bytes != kNoLengthBound && room > 0) {
    if (bound.directives <= kMostDirectivesOneByOne) {
      // A refusal is final: the C library would refuse the whole too, and
      // could take as long again (it pads a width of INT_MIN or INT_MAX
      // 2 GiB far before it refuses it).
      const Grown grown = put_growing(line, caller_errno, fmt, ap);
      if (grown == Grown::kWhole) return true;
      line.len = before;
      if (grown == Grown::kRefused) return false;
    } else {
      bound.enough = kLongestBound;
      read_format(fmt, ap, &bound);
      if (bound.bytes <= kLongestBound) room_for(line, bound.bytes);
    }
  }
  if (kind == FormatKind::kWithoutStores) {
    // Nearly every message: the format as it is, straight to the C library.
    char *at = line.len < line.cap ? line.buf + line.len : nullptr;
    errno = caller_errno;
    va_list args;
    va_copy(args, ap);
    const int n = std::vsnprintf(at, line.len < line.cap ? line.cap - line.len : 0, fmt, args);
    va_end(args);
    if (n < 0) return false;
    line.len += static_cast<std::size_t>(n);
    return true;
  }
  BufferOutput out(line, caller_errno);
  if (format_without_stores(kind, fmt, ap, out)) return true;
  line.len = before;
  return false;
}

std::size_t printf_length_bound(const char *fmt, va_list ap) {
  LengthBound bound = {kLongestBound, 0, 0};
  if (read_format(fmt, ap, &bound) == FormatKind::kUnread || bound.bytes > kLongestBound) {
    return kNoLengthBound;
  }
  return bound.bytes;
}

// NOLINTEND(clang-analyzer-valist.Uninitialized)

void put_message_by_c_library(LineBuffer &line, int caller_errno, const Message &message) {
  const char *const fmt = message.fmt_;
  va_list args;
  va_copy(args, *message.args_);
  const bool formatted = put_printf_message(line, caller_errno, fmt, args);
  va_end(args);
  if (formatted) return;
  // A refused format: its text as given is the message.
  const std::size_t len = std::strlen(fmt);
  line.put(fmt, len);
  if (len == 0 || fmt[len - 1] != '\n') line.put("\n", 1);
}

#pragma GCC diagnostic pop

}  // namespace dynlog
