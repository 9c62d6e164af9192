// SPDX-License-Identifier: MIT
// A call's message: its format and its arguments, as each destination is
// given them.
#ifndef DYNLOG_MESSAGE_H
#define DYNLOG_MESSAGE_H

#include <cstdarg>

namespace dynlog {

struct LineBuffer;

// The arguments are read by the formatters alone (simple_format.h,
// printf_format.h), and only from a copy each takes of its own: so every
// destination formats from the beginning of the arguments, and no function
// on the way can move them on for the next one. The list is the entry's
// (emit_message's, log_with_settings'), started there and ended after the
// last destination.
class Message {
 public:
  Message(const char *fmt, va_list *args) : fmt_(fmt), args_(args) {}

  // Null for an empty message.
  const char *format() const { return fmt_; }

 private:
  friend char *put_simple_message(char *at, LineBuffer &line, const Message &message);
  friend void put_message_by_c_library(LineBuffer &line, int caller_errno, const Message &message);

  const char *fmt_;
  va_list *args_;
};

}  // namespace dynlog

#endif
