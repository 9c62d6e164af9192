// SPDX-License-Identifier: MIT
// A message past log_printf's level filter.
#ifndef DYNLOG_MESSAGE_EMIT_H
#define DYNLOG_MESSAGE_EMIT_H

#include <cstdarg>

namespace dynlog {

// Writes the message to the destinations the settings name, under the
// output lock, where the threshold is tested again. level is the effective
// level (1 to 4). Keeps the caller's errno. Out of line, so that a filtered
// message pays for no more than the test: no frame, no register saved, no
// argument list set up.
__attribute__((noinline, format(printf, 4, 0))) void emit_message(int level, const char *fname,
                                                                  int lineno, const char *fmt,
                                                                  va_list ap);

}  // namespace dynlog

#endif
