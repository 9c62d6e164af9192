// SPDX-License-Identifier: MIT
// Passes a string where the format wants an int: must not compile with
// -Werror. Built with -DCOUNT=42 it is correct and must compile.
#include "dyn_log.h"

#ifndef COUNT
#define COUNT "not a number"
#endif

void client_code() { log_printf(DYNLOG_LEVEL_INFO, __FILE__, __LINE__, "count %d\n", COUNT); }
