/* SPDX-License-Identifier: MIT */
/* The logging settings of the benchmark programs; each case sets them. */
#include "dyn_log.h"

int __log_level;
int __log_to_console;
int __log_to_file;
char __log_file_name[DYNLOG_FILE_NAME_SIZE];
