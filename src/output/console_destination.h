// SPDX-License-Identifier: MIT
// The console destination: a line on standard error, with the console's
// bounded writes (console_write.h).
#ifndef DYNLOG_CONSOLE_DESTINATION_H
#define DYNLOG_CONSOLE_DESTINATION_H

#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "console_write.h"
#include "level_labels.h"
#include "line_layout.h"
#include "message_format.h"

namespace dynlog {

// The console line's prefix, its origin alone: "<fname>: <lineno>: <label>: ".
struct ConsolePrefix {
  const LineOrigin &of;

  static constexpr std::size_t kLongestHeadAndTail = kMaxNumberText + kLabelWidth + 6;
  const LineOrigin &origin() const { return of; }
  static std::size_t head_length() { return 0; }
  static char *put_head(char *at) { return at; }
  // ": <lineno>: <label>: "
  std::size_t tail_length() const { return int_text_length(of.lineno) + kLabelWidth + 6; }
  char *put_tail(char *at) const {
    at = put_signed_decimal(put_separator(at), of.lineno);
    std::memcpy(put_separator(at), of.label, kLabelWidth);
    return put_separator(at + 2 + kLabelWidth);
  }
};

// Writes the console line of origin and message. The caller holds the
// output lock. Inline: the console's path is the cheapest line's.
__attribute__((always_inline)) inline void console_destination(const LineOrigin &origin,
                                                               const Message &message) {
  static constexpr LineSink kConsole = {STDERR_FILENO, write_console_at,
                                        console_takes_unbounded_writes};
  write_line(kConsole, ConsolePrefix{origin}, message,
             [](const char *buf, std::size_t len) { return write_console(buf, len); });
}

}  // namespace dynlog

#endif
