// The formatter for the plain directives most log messages use.
#ifndef DYNLOG_PLAIN_FORMAT_H
#define DYNLOG_PLAIN_FORMAT_H

#include <cstdarg>

#include "line_sink.h"

namespace dynlog {

// Writes the message itself when every directive in fmt is a plain %d, %i,
// %u, %x, %X, %c, %s or %% (no flag, width or precision; for the numbers no
// size or one of l, ll, z), which is what most log messages use; the bytes
// are those printf writes. Returns false, having consumed part of *args and
// filled part of sink, at the first other directive: the message is then
// left to the C library's formatter.
bool put_plain_message(LineSink &sink, const char *fmt, va_list *args);

}  // namespace dynlog

#endif
