// SPDX-License-Identifier: MIT
// Log output's entries: a message past log_printf's level filter, and the
// configuration half's own messages, routed by settings of their own while an
// apply is under way.
#ifndef DYNLOG_LOG_OUTPUT_H
#define DYNLOG_LOG_OUTPUT_H

#include <cstdarg>

#include "shared/client_settings.h"

namespace dynlog {

// Writes the message to the destinations the settings name, under the
// output lock, where the threshold is tested again. level is the effective
// level (1 to 4). Keeps the caller's errno. Out of line, so that a filtered
// message pays for no more than the test: no frame, no register saved, no
// argument list set up.
__attribute__((noinline, format(printf, 4, 0))) void emit_message(int level, const char *fname,
                                                                  int lineno, const char *fmt,
                                                                  va_list ap);

// A copy of the four settings, as one message is filtered and routed by
// them.
struct SettingsCopy {
  int threshold;
  bool to_console;
  bool to_file;
  char file_name[kFileNameCopyBytes];  // always terminated
};

// The client's settings as they stand; read under the output lock.
SettingsCopy settings_in_force();

// log_printf with settings in place of the client's: the path of the
// configuration half's own messages while it applies new settings that are
// not yet published. The client's settings are neither read nor written.
void log_with_settings(const SettingsCopy &settings, int log_level, const char *fname, int lineno,
                       const char *fmt, ...) __attribute__((format(printf, 5, 6)));

}  // namespace dynlog

#endif
