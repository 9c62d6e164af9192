/* SPDX-License-Identifier: MIT */
/* The logging settings of a test program: all zero until a test sets them. */
#include "dyn_log.h"

int __log_level;
int __log_to_console;
int __log_to_file;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];
