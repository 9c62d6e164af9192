// SPDX-License-Identifier: MIT
// A line that a write to the log file left cut short (the file system
// filled up in the middle of it), and the newline that ends it.
#ifndef DYNLOG_CUT_LINE_H
#define DYNLOG_CUT_LINE_H

#include "sys/file_status.h"

namespace dynlog {

// Remembers that the line just written to the file whose status after the
// write is after was cut short. The caller holds the output lock.
void remember_cut_line(const FileStatus &after);

// Before a line is written to fd: when the last line this process wrote was
// cut short at the end of this same file, and nothing was written to the file
// since, ends it with a newline, so that the next line starts a line of its
// own. Costs nothing while no line was cut. The caller holds the output lock.
void end_cut_line(int fd);

}  // namespace dynlog

#endif
