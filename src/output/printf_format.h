// SPDX-License-Identifier: MIT
// The C library's formatter, for the messages the simple formatter leaves to
// it, made safe for a format that comes from outside the program.
#ifndef DYNLOG_PRINTF_FORMAT_H
#define DYNLOG_PRINTF_FORMAT_H

#include <cstdarg>
#include <cstddef>

#include "line_buffer.h"
#include "message.h"

namespace dynlog {

// Formats fmt and ap with vsnprintf into line, as printf would with errno
// set to caller_errno (for %m), except that a %n directive stores nothing
// and writes nothing (its argument is passed over, never handed to the C
// library where the arguments are taken in turn). The directives are found
// as the C library finds them (printf_directive.h). Returns false, having
// added nothing, for a format not read with certainty (a directive it
// might read otherwise or not at all, arguments both numbered and taken in
// turn, a numbered argument missing, a numbered %n with a '*'), one the C
// library refuses (a wide character the locale cannot encode, a width or a
// length past INT_MAX: the first part refused ends it, and no part is
// handed to the C library again), or a %n format whose rewritten copy (a
// long numbered one), or copy of a directive of 512 bytes or more (one in
// turn), gets no memory. When the message may take more room than line
// has, the line is first grown to what it may take (LineBuffer::room_for).
// A line in pieces gets the text straight from the C library's own
// buffering, measured first, so that a refused format leaves nothing of it.
// ap is left untouched. The caller holds the output lock.
bool put_printf_message(LineBuffer &line, int caller_errno, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// At least as many bytes as printf writes for fmt and ap, for a format
// read with certainty whose arguments are taken in turn; kNoLengthBound
// for any other, and past 64 MiB. ap is left untouched.
constexpr std::size_t kNoLengthBound = static_cast<std::size_t>(-1);
std::size_t printf_length_bound(const char *fmt, va_list ap);

// put_printf_message, or for a refused format its text as given, and a
// newline when it has none at its end, so that the line still ends.
// The message's own copy of the arguments is taken here (message.h).
void put_message_by_c_library(LineBuffer &line, int caller_errno, const Message &message);

}  // namespace dynlog

#endif
