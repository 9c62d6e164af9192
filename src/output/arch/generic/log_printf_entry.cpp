// SPDX-License-Identifier: MIT
// log_printf in C++: the entry of every target but 32-bit ARM with Thumb-2
// (output/arch/log_printf_entry.h).
#include "output/arch/log_printf_entry.h"

#if !DYNLOG_LOG_PRINTF_IN_ASSEMBLY

#include <cstdarg>

#include "dyn_log.h"
#include "output/level_labels.h"
#include "output/log_output.h"
#include "shared/client_settings.h"

extern "C" void log_printf(int log_level, const char *fname, int lineno, const char *fmt, ...) {
  using namespace dynlog;
  if (log_level < 1) return;
  const int level = effective_level(log_level);
  if (level < load_threshold()) return;
  va_list ap;
  va_start(ap, fmt);
  emit_message(level, fname, lineno, fmt, ap);
  va_end(ap);
}

#endif
