// SPDX-License-Identifier: MIT
#include "console_write.h"

#include <cerrno>
#include <cstring>

#include "descriptor_write.h"
#include "number_text.h"
#include "shared/interface_texts.h"
#include "sys/descriptor_kind.h"

namespace dynlog {

uint32_t ConsoleLines::plain_lines_ = 0;

namespace {

// Lines between two looks at what a standard descriptor is, should a client
// put another descriptor in its place.
constexpr uint32_t kLinesBetweenLooks = 256;

// Guarded by the output lock, but for dropped, which a thread that holds
// the lock already may count from a signal handler.
struct Sink {
  int fd;
  DescriptorKind kind;
  bool cut_pending;     // the last text went out in part
  bool stuck;           // the last text was given up when the budget ran out
  uint32_t dropped;     // texts not reported yet
  uint32_t lines_left;  // before the next look
};
Sink standard_output = {STDOUT_FILENO, DescriptorKind::kPlain, false, false, 0, 0};
Sink console = {STDERR_FILENO, DescriptorKind::kPlain, false, false, 0, 0};

void look_when_due(Sink &sink) {
  if (sink.kind == DescriptorKind::kPlain || sink.lines_left == 0) {
    sink.kind = descriptor_kind(sink.fd);
    sink.lines_left = kLinesBetweenLooks;
  }
  --sink.lines_left;
}

// A stuck descriptor is tried without waiting.
std::size_t write_to(Sink &sink, const char *buf, std::size_t len) {
  return write_bounded(sink.fd, sink.kind, buf, len, sink.stuck ? 0 : kFullDescriptorBudgetMs);
}

void text_failed(Sink &sink, std::size_t done) {
  // A text cut short, or one given up on a descriptor that stayed full, is
  // reported; one the descriptor refused (closed, /dev/full, a reader gone)
  // is not: the descriptor is not there to report to.
  const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
  if (done != 0) sink.cut_pending = true;
  if (done != 0 || full) __atomic_fetch_add(&sink.dropped, 1, __ATOMIC_RELAXED);
  sink.stuck = full;
}

bool has_pending(const Sink &sink) {
  return sink.cut_pending || __atomic_load_n(&sink.dropped, __ATOMIC_RELAXED) != 0;
}

// The newline that ends a text cut short, then the count of texts dropped;
// true when all of it went out.
bool write_pending(Sink &sink) {
  char text[sizeof texts::kLinesDroppedFormat + kMaxNumberText + 1];
  char *at = text;
  if (sink.cut_pending) *at++ = '\n';
  const uint32_t dropped = __atomic_load_n(&sink.dropped, __ATOMIC_RELAXED);
  if (dropped != 0) {
    // kLinesDroppedFormat: the prefix, the number, the rest.
    for (const char *f = texts::kLinesDroppedFormat; *f != '\0'; ++f) {
      if (f[0] == '%' && f[1] == 'u') {
        at = put_decimal(at, dropped);
        ++f;
      } else {
        *at++ = *f;
      }
    }
  }
  const auto len = static_cast<std::size_t>(at - text);
  const std::size_t done = write_to(sink, text, len);
  if (done == len) {
    sink.cut_pending = false;
    sink.stuck = false;
    __atomic_fetch_sub(&sink.dropped, dropped, __ATOMIC_RELAXED);
    return true;
  }
  // What went out of it in part is a text cut short too.
  if (done != 0) sink.cut_pending = true;
  sink.stuck = errno == EAGAIN || errno == EWOULDBLOCK;
  return false;
}

// What is pending, then the text; returns the bytes of it written.
std::size_t write_checked(Sink &sink, const char *buf, std::size_t len) {
  look_when_due(sink);
  if (has_pending(sink) && !write_pending(sink)) {
    // Not written after what could not be: it would run on from a cut text,
    // or come before the report of the texts dropped before it. Not tried
    // either, as the descriptor has just taken nothing.
    const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
    if (full) __atomic_fetch_add(&sink.dropped, 1, __ATOMIC_RELAXED);
    return 0;
  }
  const std::size_t done = write_to(sink, buf, len);
  if (done == len) {
    sink.stuck = false;
  } else {
    text_failed(sink, done);
  }
  return done;
}

}  // namespace

void console_line_failed(std::size_t done) {
  text_failed(console, done);
  ConsoleLines::plain_lines_ = 0;
}

std::size_t write_console_checked(const char *buf, std::size_t len) {
  const std::size_t done = write_checked(console, buf, len);
  if (done != len) {
    ConsoleLines::plain_lines_ = 0;
  } else if (console.kind == DescriptorKind::kPlain) {
    ConsoleLines::plain_lines_ = kLinesBetweenLooks;
  }
  return done;
}

std::size_t write_console_at(int, const char *buf, std::size_t len) {
  return write_console(buf, len);
}

bool console_takes_unbounded_writes() {
  look_when_due(console);
  if (console.kind == DescriptorKind::kPlain) return true;
  count_dropped_line();
  return false;
}

bool write_own_text_of(int fd, const char *text, std::size_t len) {
  // On standard error, the way of a console line: inline while the console
  // is a plain sink with nothing to report, without a look at it per text.
  if (fd == STDERR_FILENO) return write_console(text, len) == len;
  return write_checked(standard_output, text, len) == len;
}

void count_dropped_line() {
  __atomic_fetch_add(&console.dropped, 1, __ATOMIC_RELAXED);
  __atomic_store_n(&ConsoleLines::plain_lines_, 0U, __ATOMIC_RELAXED);
}

}  // namespace dynlog
