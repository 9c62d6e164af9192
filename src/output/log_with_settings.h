// SPDX-License-Identifier: MIT
// Logging by settings given with the message instead of the client's: the
// path of the configuration half's own messages while it applies new settings
// that are not yet published.
#ifndef DYNLOG_LOG_WITH_SETTINGS_H
#define DYNLOG_LOG_WITH_SETTINGS_H

#include "shared/client_settings.h"

namespace dynlog {

// The four settings, as one message is filtered and routed by them.
struct SettingsView {
  int threshold;
  bool to_console;
  bool to_file;
  char file_name[kFileNameCopyBytes];  // always terminated
};

// The client's settings as they stand; read under the output lock.
SettingsView settings_in_force();

// log_printf with settings in place of the client's. The client's settings
// are neither read nor written.
void log_with_settings(const SettingsView &settings, int log_level, const char *fname, int lineno,
                       const char *fmt, ...) __attribute__((format(printf, 5, 6)));

}  // namespace dynlog

#endif
