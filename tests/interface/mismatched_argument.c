/* SPDX-License-Identifier: MIT */
/*
 * Passes a string where the format wants an int: must not compile with
 * -Werror. Built with -DCOUNT=42 it is correct and must compile.
 */
#include "dyn_log.h"

#ifndef COUNT
#define COUNT "not a number"
#endif

void client_code(void) { DYNLOG_INFO("count %d\n", COUNT); }
