// SPDX-License-Identifier: MIT
// The C library's formatter, for the messages the plain formatter leaves to
// it, made safe for a format that comes from outside the program.
#ifndef DYNLOG_PRINTF_FORMAT_H
#define DYNLOG_PRINTF_FORMAT_H

#include <cstdarg>

#include "line_sink.h"

namespace dynlog {

// Formats fmt and ap with vsnprintf into sink, as printf would with errno
// set to caller_errno (for %m), except that
// a %n directive stores nothing and writes nothing (its argument is passed
// over). Returns false, having added nothing, when the C library refuses the
// format (an unknown or unfinished directive, a wide character the locale
// cannot encode) or when a %n takes a width or precision from the
// arguments. ap is left untouched. The caller holds the output lock.
bool put_printf_message(LineSink &sink, int caller_errno, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// The same, written straight to fd through the C library's own buffering,
// for a line that could get no buffer. Returns false when the format is
// refused (nothing written) or a write failed.
bool write_printf_message(int fd, int caller_errno, const char *fmt, va_list ap, bool *refused)
    __attribute__((format(printf, 3, 0)));

// What a refused format gives: its text as given, and a newline when it has
// none at its end, so that the line still ends.
void put_refused_format(LineSink &sink, const char *fmt);
// The same written to fd; true when it was written whole.
bool write_refused_format(int fd, const char *fmt);

}  // namespace dynlog

#endif
