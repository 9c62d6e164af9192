// SPDX-License-Identifier: MIT
// Passes a string where the format wants an int: must not compile with
// -Werror. Built with -DCOUNT=42 it is correct and must compile. FORM picks
// the call: 0 log_printf, 1 DYNLOG_INFO_RATELIMITED, 2 DYNLOG_INFO_ONCE
// (the shorthands compiled in or, with DYNLOG_COMPILED_LEVEL above info,
// out).
#include "dyn_log.h"

#ifndef COUNT
#define COUNT "not a number"
#endif
#ifndef FORM
#define FORM 0
#endif

void client_code() {
#if FORM == 1
  DYNLOG_INFO_RATELIMITED(3, 1000, "count %d\n", COUNT);
#elif FORM == 2
  DYNLOG_INFO_ONCE("count %d\n", COUNT);
#else
  log_printf(DYNLOG_LEVEL_INFO, __FILE__, __LINE__, "count %d\n", COUNT);
#endif
}
