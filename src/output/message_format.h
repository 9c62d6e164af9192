// SPDX-License-Identifier: MIT
// A call's message, and its formatting into a line.
#ifndef DYNLOG_MESSAGE_FORMAT_H
#define DYNLOG_MESSAGE_FORMAT_H

#include <cstddef>

#include "line_buffer.h"
#include "message.h"
#include "printf_format.h"
#include "simple_format.h"

namespace dynlog {

// Puts the message after what line holds: its simple directives formatted by
// put_simple_message, any other format by the C library's formatter
// (printf_format.h), from the beginning again, with errno set to
// caller_errno for %m; a format the C library refuses gives its own text.
// Inline: this is the path of every line.
__attribute__((always_inline)) inline void format_message(LineBuffer &line, int caller_errno,
                                                          const Message &message) {
  if (message.format() == nullptr) return;
  if (line.len < line.cap) {
    char *const end = put_simple_message(line.buf + line.len, line, message);
    if (end != nullptr) {
      line.len = static_cast<std::size_t>(end - line.buf);
      return;
    }
  }
  put_message_by_c_library(line, caller_errno, message);
}

}  // namespace dynlog

#endif
