/* SPDX-License-Identifier: MIT */
/* The cases of each part of the client: libqzdynlog's, their floors done by
 * hand, and the naive stdio logger. */
#ifndef DYNLOG_ICOUNT_CLIENT_CASES_H
#define DYNLOG_ICOUNT_CLIENT_CASES_H

#include "case_support.h"

/* Each ends with an entry whose name is null. */
extern const struct icount_case icount_library_cases[];
extern const struct icount_case icount_floor_cases[];
extern const struct icount_case icount_stdio_cases[];

#endif
