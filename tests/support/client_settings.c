/* SPDX-License-Identifier: MIT */
/* The logging settings of a test program: all zero until a test sets them.
 *
 * The tests that link the library's objects into the program itself may not
 * refer to a setting anywhere but in log_printf's assembly entry (32-bit
 * ARM), which a link-time optimiser does not read: "used" keeps each
 * definition, under its own name, in such a build. A client of the shared
 * library needs nothing of the kind, as the library refers to them. */
#include "dyn_log.h"

__attribute__((used)) int __log_level;
__attribute__((used)) int __log_to_console;
__attribute__((used)) int __log_to_file;
__attribute__((used)) char __log_file_name[DYNLOG_FILE_NAME_SIZE];
